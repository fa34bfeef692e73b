#include "FocusedButton.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

bool isEnterKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           modifiers == Qt::NoModifier;
}

bool pressFocusedButton(QWidget *window, QKeyEvent *event)
{
    if (!isEnterKey(event))
        return false;
    auto *button = qobject_cast<QAbstractButton *>(window->focusWidget());
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    event->accept();
    button->click();
    return true;
}
