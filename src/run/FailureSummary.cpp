/*
 * Turns a run screen's text into one failure line, and builds the summary line for a failed run.
 */
#include "FailureSummary.h"

#include "RunLog.h"
#include "RunSequence.h"
#include "TextFile.h"

QString firstFailure(const QString &text)
{
    const QStringList lines = TextFile::splitLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].endsWith(u" Erro!"_qs))
            continue;
        QString failure = lines[i].trimmed();
        // The next line gives the reason unless it is the rule that closes the step, so "Copiar
        // Erro!" followed by "disco cheio" gives "Copiar Erro! disco cheio".
        if (i + 1 < lines.size() && lines[i + 1] != RunSequence::kRule)
            failure += u' ' + lines[i + 1].trimmed();
        return failure;
    }
    for (const QString &line : lines) {
        if (line.startsWith(u"Erro>"_qs))
            return line;
    }
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

QString failedRunLine(const QString &title, const QString &failure)
{
    const QString line = QStringLiteral("Cópia \"%1\" com falhas").arg(RunLog::escaped(title));
    return failure.isEmpty() ? line : line + QStringLiteral(": ") + failure;
}
