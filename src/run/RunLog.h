#pragma once

#include <QDateTime>
#include <QString>

class RunView;

// The run screen: every line a run has to say, echoed in the status panel,
// and at the end of a run saved to LOG_LAST.txt and added to LOG_COPY.txt.
class RunLog
{
public:
    enum class Echo { Off, StandardOutput };

    explicit RunLog(RunView &view, Echo echo = Echo::Off);

    void WriteRunHeader(const QDateTime &now = QDateTime::currentDateTime());
    void AddLine(const QString &text);
    void AppendText(const QString &text);

    // Never fails the run: whatever could be written stays written, and what
    // could not is told on standard error only.
    void SaveHistory();

    // Empties the run screen (the main window does it when it loads).
    void clear();

    QString content() const { return m_content; }
    RunView &view() { return m_view; }

    static QString header(const QDateTime &now);

    // The text with its control characters written out: "\n", "\t", "\r", and
    // "\x1b" for the others below 0x20 and for 0x7f. Other text is unchanged.
    static QString escaped(const QString &text);

private:
    void add(const QString &text, bool endLine);
    void print(const QString &piece, bool endLine);

    RunView &m_view;
    Echo m_echo;
    QString m_content;
    // Standard output: a line begun there, a line end it still owes after
    // losing one, the rest of a line whose start it lost.
    bool m_outputMidLine = false;
    bool m_outputOwesLineEnd = false;
    bool m_outputSkipsLine = false;
};
