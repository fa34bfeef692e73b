#include "RunLog.h"

#include "ProgramFolder.h"
#include "RunView.h"
#include "TextFile.h"

#include <cstdio>

namespace {
// A copy for whoever reads standard output. A run never depends on it: a reader
// that went away (EPIPE, SIGPIPE being ignored) or a full disk loses the copy,
// not the run; the error is cleared so that a later line may still get through.
void printToStandardOutput(QString text)
{
    text.replace(TextFile::kLineEnd, QStringLiteral("\n"));
    if (std::fputs(text.toUtf8().constData(), stdout) < 0 || std::fflush(stdout) != 0)
        std::clearerr(stdout);
}
// The run screen says nothing of a history it could not save (the run is
// over); standard error does, or an unattended run would lose it unseen.
void tellHistoryLost(const QString &path, const QString &reason)
{
    const QString line = QStringLiteral("Não foi possível gravar o historial em %1: %2\n")
                             .arg(path, reason);
    std::fputs(line.toUtf8().constData(), stderr);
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
        printToStandardOutput(m_content);
}

void RunLog::AddLine(const QString &text)
{
    add(text, true);
}

void RunLog::AppendText(const QString &text)
{
    add(text, false);
}

void RunLog::add(const QString &text, bool endLine)
{
    const QString piece = endLine ? text + TextFile::kLineEnd : text;
    m_content += piece;
    m_view.appendRunScreen(piece);
    m_view.setStatusText(text);
    if (m_echo == Echo::StandardOutput)
        printToStandardOutput(piece);
    m_view.pause();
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
    if (!TextFile::write(last, m_content, &error)) {
        tellHistoryLost(last, error);
        return;
    }

    const QString block = withLineEnds(m_content);
    const QString history = ProgramFolder::file(QStringLiteral("LOG_COPY.txt"));
    if (!TextFile::append(history, block, &error))
        tellHistoryLost(history, error);
}
