/*
 * Makes Enter press the focused button in a window and moves the default-button look to match.
 * pressFocusedButton is meant for a window's key handling and clicks the focused, enabled, visible
 * button. showDefaultLookWhereEnterGoes follows every focus change in the application and, for
 * focus inside the window, clears the default mark from the window's other push buttons before
 * setting it on the target.
 */
#include "FocusedButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

bool isEnterKey(const QKeyEvent *event)
{
    // The keypad flag is dropped so that the keypad's Enter counts as Enter; any other modifier
    // rejects the key.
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

void showDefaultLookWhereEnterGoes(QWidget *window, QPushButton *defaultButton)
{
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    // A dialog would move the look by itself on focus, after its own rule.
    for (QPushButton *button : buttons)
        button->setAutoDefault(false);
    const QPointer<QPushButton> fallback = defaultButton;
    QObject::connect(qApp, &QApplication::focusChanged, window,
                     [window, fallback](QWidget *, QWidget *now) {
                         if (!now || now->window() != window)
                             return;
                         QPushButton *target = fallback;
                         // A button that is not a push button (a tool button) gives a null target,
                         // so no push button looks default while it has the focus.
                         if (qobject_cast<QAbstractButton *>(now))
                             target = qobject_cast<QPushButton *>(now);
                         // Off first: in a dialog the last one set is Enter's.
                         for (QPushButton *button : window->findChildren<QPushButton *>()) {
                             if (button != target && button->window() == window)
                                 button->setDefault(false);
                         }
                         if (target)
                             target->setDefault(true);
                     });
}
