/*
 * Implements RunView and Messenger by recording each call in public fields, so a run test can
 * drive a run and then inspect what was shown. Setters keep the latest value. Status text and
 * progress values also go into history lists, while pause and showWindow only count.
 * MostraMensagem logs each message and answers from the queued answers. lines and bodyLines split
 * the recorded screen on CRLF so tests can compare it line by line.
 */
#pragma once

#include "Messenger.h"
#include "RunView.h"

#include <QList>
#include <QStringList>

// Stands in for the main window in run tests: records what a run shows.
class RecordingView : public RunView, public Messenger
{
public:
    QString screen;
    QString status;
    QStringList statusHistory;
    int pauses = 0;
    // Starting values; a test that reads a field the run never set sees these.
    int progressMaximum = 100;
    int progressValue = 0;
    bool progressVisible = false;
    QList<int> progressValues;
    bool busy = false;
    bool executeEnabled = true;
    int shows = 0;

    struct Message
    {
        QString message;
        QString title;
        Kind kind;
        int helpTopic;
    };
    QList<Message> messages;
    QList<bool> answers; // answers to give, in order; false when exhausted

    void setRunScreen(const QString &text) override { screen = text; }
    void appendRunScreen(const QString &text) override { screen += text; }
    void setStatusText(const QString &text) override
    {
        status = text;
        statusHistory << text;
    }
    void pause() override { ++pauses; }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressValue(int value) override
    {
        progressValue = value;
        progressValues << value;
    }
    void setProgressVisible(bool visible) override { progressVisible = visible; }
    void setBusy(bool b) override { busy = b; }
    void setExecuteEnabled(bool enabled) override { executeEnabled = enabled; }
    void showWindow() override { ++shows; }

    bool MostraMensagem(const QString &message, const QString &title, Kind kind,
                        int helpTopic) override
    {
        messages.append({message, title, kind, helpTopic});
        // Each question takes one queued answer. Once the queue is empty every answer is false, so
        // a test that queues nothing says no to everything.
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    // Run-screen lines after the three header lines.
    QStringList lines() const
    {
        // Splits on CRLF only; a lone LF stays inside its line.
        QStringList all = screen.split(QStringLiteral("\r\n"));
        // A screen that ends in CRLF would give an empty last element; only that one is dropped.
        if (all.size() > 0 && all.last().isEmpty())
            all.removeLast();
        return all;
    }
    // Skips the three header lines; with fewer than three lines the list is empty.
    QStringList bodyLines() const { return lines().mid(3); }
};
