/*
 * Shows the program's message dialog and records every message in one state shared by the process.
 * Tests can queue answers that are returned, first in first out, instead of showing the dialog.
 * Each call records its message first, then either takes a queued answer or runs a modal frmInfoSS
 * and returns its bContinua.
 */
#include "MostraMensagem.h"

#include "frmInfoSS.h"

#include <QPointer>

namespace {
// The state behind MessageGateway and MostraMensagem, made once on first use and shared by both.
struct GatewayState
{
    // QPointer turns null when the owner is destroyed, so later dialogs are then made without a
    // parent instead of with a dangling one.
    QPointer<QWidget> owner;
    QList<bool> answers;
    QList<MessageGateway::Shown> shown;
};

GatewayState &state()
{
    static GatewayState s;
    return s;
}
} // namespace

namespace MessageGateway {

void setOwner(QWidget *owner)
{
    state().owner = owner;
}

QWidget *owner()
{
    return state().owner;
}

void answerAhead(const QList<bool> &answers)
{
    state().answers += answers;
}

QList<Shown> shown()
{
    return state().shown;
}

void reset()
{
    state().answers.clear();
    state().shown.clear();
}

} // namespace MessageGateway

bool MostraMensagem(const QString &message, const QString &title, int kind, int helpTopic)
{
    state().shown.append({message, title, kind, helpTopic});
    // A queued answer is used before any dialog is made, so no window appears under test.
    if (!state().answers.isEmpty())
        return state().answers.takeFirst();

    frmInfoSS dialog(state().owner);
    dialog.EcraTipo = kind;
    dialog.Mensagem = message;
    dialog.setHelpID(helpTopic);
    dialog.setCaption(title);
    dialog.exec();
    return dialog.bContinua;
}
