#pragma once

#include <QList>
#include <QString>

class QWidget;

// Shows the program's message dialog, owned by the main window, and returns
// the answer: true only for "Sim" in a question.
bool MostraMensagem(const QString &message, const QString &title, int kind, int helpTopic);

namespace MessageGateway {

struct Shown
{
    QString message;
    QString title;
    int kind = 0;
    int helpTopic = 0;
};

// The owner of every message dialog (the main window).
void setOwner(QWidget *owner);
QWidget *owner();

// For tests: the next dialogs are answered with these values without being
// shown. Every message, answered ahead or shown, is recorded.
void answerAhead(const QList<bool> &answers);
QList<Shown> shown();
void reset();

} // namespace MessageGateway
