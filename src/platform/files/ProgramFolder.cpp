#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Paths given by the build (cmake/InstallLayout.cmake); empty when unset.
#ifndef COPIAS_DATA_DIR
#define COPIAS_DATA_DIR ""
#endif
#ifndef COPIAS_SHARE_DIR
#define COPIAS_SHARE_DIR ""
#endif

namespace {
QString &overriddenPath()
{
    static QString folder;
    return folder;
}
} // namespace

namespace ProgramFolder {

QString path()
{
    if (!overriddenPath().isEmpty())
        return overriddenPath();
    // An installed build keeps its files in the folder its build named
    // (/var/lib/copias for the Debian package), never beside /usr/bin/copias.
    static const QString built = QStringLiteral(COPIAS_DATA_DIR);
    if (!built.isEmpty())
        return built;
    return QCoreApplication::applicationDirPath();
}

void setPath(const QString &folder)
{
    overriddenPath() = folder;
}

QString file(const QString &name)
{
    const QDir dir(path());
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return dir.filePath(name);
}

QString installedFile(const QString &name)
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    static const QString installed = QStringLiteral(COPIAS_SHARE_DIR);
    if (installed.isEmpty() || QFileInfo::exists(beside))
        return beside;
    return QDir(installed).filePath(name);
}

} // namespace ProgramFolder
