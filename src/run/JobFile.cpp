#include "JobFile.h"

#include "RunLog.h"
#include "TextFile.h"

namespace {
const QString kDashes = QStringLiteral("-------------------------");

qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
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

    const std::optional<QStringList> lines = TextFile::readLines(path);
    if (!lines)
        return false;

    for (const QString &line : *lines) {
        const QString key = line.left(2).toUpper();
        const QString value = line.mid(2);
        if (key == u"F=") {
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
            job.hasDestination = true;
            job.destination = value;
            if (destinationRead)
                destinationRead(value);
        }
    }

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
    log.AddLine(kDashes);
    return isJobValid(job, hasTitle);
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
    if (p == 0)
        return path.left(1);
    if (path.at(p - 1) == u':')
        return path.left(p + 1);
    return path.left(p);
}

QString FileNameOf(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}
