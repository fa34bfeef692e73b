#include "HelpContext.h"

#include "MostraAjuda.h"

#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace {
const char kTopicProperty[] = "helpContextId";
const QString kShortcutName = QStringLiteral("helpContextShortcut");
} // namespace

void setHelpContextId(QWidget *window, int topic)
{
    if (!window)
        return;
    window->setProperty(kTopicProperty, topic);
    auto *shortcut = window->findChild<QShortcut *>(kShortcutName, Qt::FindDirectChildrenOnly);
    if (topic <= 0) {
        delete shortcut;
        return;
    }
    if (shortcut)
        return;
    // F1 anywhere in the window while it is the active one; a modal dialog
    // on top takes F1 for its own topic.
    shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    shortcut->setObjectName(kShortcutName);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        QString path;
        MostraAjuda(window, helpContextId(window), path);
    });
}

int helpContextId(const QWidget *window)
{
    return window ? window->property(kTopicProperty).toInt() : 0;
}
