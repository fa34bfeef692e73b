#include "RunLog.h"

#include "ControlEscape.h"
#include "ProgramFolder.h"
#include "RunView.h"
#include "StandardStreams.h"
#include "TextFile.h"

namespace {
// The run screen says nothing of a history it could not save (the run is
// over); standard error does, or an unattended run would lose it unseen.
void tellHistoryLost(const QString &path, const QString &reason)
{
    StandardStreams::writeErrorLine(
        QStringLiteral("Não foi possível gravar o historial em %1: %2").arg(path, reason));
}
// Every line ended by CR LF. A run of many files says a lot: text that is so
// already is shared, not copied line by line.
QString withLineEnds(const QString &text)
{
    bool ended = text.isEmpty() || text.endsWith(TextFile::kLineEnd);
    for (qsizetype i = 0; ended && i < text.size(); ++i) {
        if (text[i] == u'\r')
            ended = i + 1 < text.size() && text[i + 1] == u'\n';
        else if (text[i] == u'\n')
            ended = i > 0 && text[i - 1] == u'\r';
    }
    if (ended)
        return text;
    QString block;
    for (const QString &line : TextFile::splitLines(text))
        block += line + TextFile::kLineEnd;
    return block;
}
} // namespace

QString RunLog::escaped(const QString &text)
{
    return escapeControls(text);
}

RunLog::RunLog(RunView &view, Echo echo) : m_view(view), m_echo(echo) {}

QString RunLog::header(const QDateTime &now)
{
    return TextFile::kLineEnd + QStringLiteral("INICIO DA EXECUÇÃO: ") +
           now.toString(QStringLiteral("MM-dd-yyyy, HH:mm:ss")) + TextFile::kLineEnd +
           QString(52, u'=') + TextFile::kLineEnd;
}

void RunLog::WriteRunHeader(const QDateTime &now)
{
    m_content = header(now);
    m_view.setRunScreen(m_content);
    if (m_echo == Echo::StandardOutput)
        print(m_content, true);
}

void RunLog::AddLine(const QString &text)
{
    add(text, true);
}

void RunLog::AppendText(const QString &text)
{
    add(text, false);
}

// A line is one line: control characters in a name or a server's text are
// shown escaped, so that they cannot end it or forge the lines after it.
void RunLog::add(const QString &text, bool endLine)
{
    const QString shown = escaped(text);
    const QString piece = endLine ? shown + TextFile::kLineEnd : shown;
    m_content += piece;
    m_view.appendRunScreen(piece);
    m_view.setStatusText(shown);
    if (m_echo == Echo::StandardOutput)
        print(piece, endLine);
    m_view.pause();
}

// A copy for whoever reads standard output, as it is written (a database's
// name shows while its backup works). A run never depends on it: a reader that
// went away or stopped reading, or a full disk, loses lines (counted, and told
// at the end), never holds the run. A line whose start was lost is left out
// whole; one whose end was lost is ended before the next line.
void RunLog::print(const QString &piece, bool endLine)
{
    if (m_outputSkipsLine) {
        m_outputSkipsLine = !endLine;
        return;
    }
    QString text = piece;
    text.replace(TextFile::kLineEnd, QStringLiteral("\n"));
    QByteArray bytes = text.toUtf8();
    if (m_outputOwesLineEnd)
        bytes.prepend('\n');
    if (StandardStreams::writeOutput(bytes)) {
        m_outputOwesLineEnd = false;
        m_outputMidLine = !endLine;
        return;
    }
    StandardStreams::addDroppedOutputLines(qMax<qint64>(1, text.count(u'\n')));
    if (m_outputMidLine)
        m_outputOwesLineEnd = true;
    m_outputMidLine = false;
    m_outputSkipsLine = !endLine;
}

void RunLog::clear()
{
    m_content.clear();
    m_view.setRunScreen(m_content);
}

void RunLog::SaveHistory()
{
    m_view.setProgressVisible(false);
    m_view.setStatusText(QString());

    QString error;
    const QString last = ProgramFolder::file(QStringLiteral("LOG_LAST.txt"));
    // A folder that lets no new file be made still lets the files there be
    // written: LOG_LAST.txt in place, and the history is appended all the same.
    if (!TextFile::write(last, m_content, &error)) {
        QString inPlaceError;
        if (!TextFile::overwrite(last, m_content, &inPlaceError))
            tellHistoryLost(last, error);
    }

    const QString block = withLineEnds(m_content);
    const QString history = ProgramFolder::file(QStringLiteral("LOG_COPY.txt"));
    if (!TextFile::append(history, block, &error))
        tellHistoryLost(history, error);
}
