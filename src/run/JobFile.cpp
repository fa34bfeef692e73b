/*
 * Parses the job file line by line into a Job, writes a summary of what it found, and splits file
 * entries into folder and name. A key is the first two characters of a line, taken
 * case-insensitively, and unknown lines are skipped. Repeated single keys keep the last value,
 * while F= and B= lines each accumulate up to Job::kMaxEntries.
 */
#include "JobFile.h"

#include "RunLog.h"
#include "TextFile.h"

#include <optional>

namespace {
const QString kDashes = QStringLiteral("-------------------------");

qsizetype lastSeparator(const QString &path)
{
    // The result is -1 when neither separator appears, which FileNameOf turns into index 0.
    return std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
}

// G= takes a whole number from 1 to 99; blanks around it are forgiven.
std::optional<int> keepArchivesValue(const QString &value)
{
    const QString digits = value.trimmed();
    // Two digits at most: "7" and "07" both give 7, and "100" is refused before any conversion.
    if (digits.isEmpty() || digits.size() > 2)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int n = digits.toInt();
    // This catches "0" and "00"; two digits cannot exceed 99, so the upper bound already follows
    // from the length test.
    if (n < 1 || n > Job::kMaxArchivesKept)
        return std::nullopt;
    return n;
}

bool verifyValue(const QString &value)
{
    // Only S or s, with blanks allowed; any other value, N included, makes the job invalid.
    return value.trimmed().compare(u"S", Qt::CaseInsensitive) == 0;
}
} // namespace

bool isJobValid(const Job &job, bool hasTitle)
{
    return ((job.hasDestination && job.hasFiles) || job.hasDatabases) && hasTitle;
}

bool ReadJobFile(const QString &path, Job &job, RunLog &log,
                 const std::function<void(const QString &)> &destinationRead)
{
    job.hasFiles = job.hasDestination = job.hasDatabases = false;
    bool hasTitle = false;
    job.fileCount = job.databaseCount = 0;
    job.files.clear();
    job.databases.clear();
    job.keepArchives = 1;
    job.hasKeepArchives = false;
    job.verify = false;
    job.hasVerify = false;
    // Last one wins, as for the other single keys.
    std::optional<QString> keepText;
    std::optional<QString> verifyText;

    QString readError;
    const std::optional<QStringList> lines = TextFile::readLines(path, &readError);
    if (!lines) {
        // A FIFO or a folder in its place, or a file that cannot be read: say why.
        log.AddLine(path + QStringLiteral(": ") + readError);
        return false;
    }

    for (const QString &line : *lines) {
        // Only the key is case-folded; the value keeps its own case and blanks, so "t= Diário"
        // gives the title " Diário".
        const QString key = line.left(2).toUpper();
        const QString value = line.mid(2);
        if (key == u"F=") {
            // An entry past the limit ends the read at once with false, before any summary line is
            // written.
            if (job.fileCount >= Job::kMaxEntries)
                return false;
            ++job.fileCount;
            job.files.append(value);
            job.hasFiles = true;
        } else if (key == u"B=") {
            if (job.databaseCount >= Job::kMaxEntries)
                return false;
            ++job.databaseCount;
            job.databases.append(value);
            job.hasDatabases = true;
        } else if (key == u"T=") {
            job.title = value;
            hasTitle = true;
        } else if (key == u"L=") {
            job.backupFolder = value;
        } else if (key == u"D=") {
            // Each D= value reaches the callback, but only the last one stays in job.destination.
            job.hasDestination = true;
            job.destination = value;
            if (destinationRead)
                destinationRead(value);
        } else if (key == u"G=") {
            // G= and V= are stored as text and judged after the loop, so an earlier bad value
            // replaced by a good one does no harm.
            keepText = value;
        } else if (key == u"V=") {
            verifyText = value;
        }
    }

    // The optional keys: one summary line each, and a value that cannot be
    // understood makes the job invalid rather than quietly doing something else.
    QStringList optionLines;
    bool optionsValid = true;
    if (keepText) {
        job.hasKeepArchives = true;
        if (const std::optional<int> n = keepArchivesValue(*keepText)) {
            job.keepArchives = *n;
            optionLines << QStringLiteral("Ficheiros ZIP a manter: ") + QString::number(*n);
        } else {
            optionsValid = false;
            optionLines << QStringLiteral("Erro> G=") + *keepText +
                               QStringLiteral(" (número de ficheiros ZIP a manter: de 1 a 99)");
        }
    }
    if (verifyText) {
        job.hasVerify = true;
        if (verifyValue(*verifyText)) {
            job.verify = true;
            optionLines << QStringLiteral("Verificar cópias: Sim");
        } else {
            optionsValid = false;
            optionLines << QStringLiteral("Erro> V=") + *verifyText +
                               QStringLiteral(" (único valor aceite: S)");
        }
    }

    // The summary order is databases, then files, then the G=/V= lines, framed by dash rules.
    if (job.hasDatabases) {
        log.AddLine(kDashes);
        log.AddLine(QStringLiteral("Backup da(s) Dase de dado(s):"));
        for (const QString &database : std::as_const(job.databases))
            log.AddLine(QStringLiteral(" >") + database);
    }
    if (job.hasFiles) {
        log.AddLine(kDashes);
        log.AddLine(QStringLiteral("Copiar o(s) Ficheiro(s):"));
        for (const QString &file : std::as_const(job.files))
            log.AddLine(QStringLiteral(" >") + file);
    }
    for (const QString &line : std::as_const(optionLines))
        log.AddLine(line);
    log.AddLine(kDashes);
    // optionsValid is kept apart so that a bad G= or V= fails the job even when its keys are
    // complete.
    return isJobValid(job, hasTitle) && optionsValid;
}

bool hasFolderSeparator(const QString &path)
{
    return lastSeparator(path) >= 0;
}

QString FolderOf(const QString &path)
{
    const qsizetype p = lastSeparator(path);
    if (p < 0)
        return QString();
    // A separator at index 0 is kept: "/x" gives "/".
    if (p == 0)
        return path.left(1);
    // After a drive letter the separator stays: "D:/x" gives "D:/", while "D:/a/x" gives "D:/a".
    if (path.at(p - 1) == u':')
        return path.left(p + 1);
    return path.left(p);
}

QString FileNameOf(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}
