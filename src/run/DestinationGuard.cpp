/*
 * Finds the first file entry of a job that would select the archive's own path, so the archive
 * step can refuse instead of writing over a source. Each entry's folder is compared with the
 * archive's folder, and its name pattern with the archive's file name. A fixed name is also
 * compared by file identity, which catches another path to the same file. refusal builds the line
 * shown when such an entry is found.
 */
#include "DestinationGuard.h"

#include "Job.h"
#include "JobFile.h"
#include "SourceFiles.h"

#include <QDir>
#include <QFileInfo>

namespace DestinationGuard {

QString sourceAtDestination(const Job &job, const QString &archivePath)
{
    const QFileInfo destination(archivePath);
    const QString destinationFolder = destination.absolutePath();
    const SourceFiles::FileId destinationId = SourceFiles::idOf(archivePath);
    const SourceFiles::FileId destinationFolderId = SourceFiles::idOf(destinationFolder);
    for (const QString &entry : job.files) {
        const QString name = FileNameOf(entry);
        if (name.trimmed().isEmpty() || !hasFolderSeparator(entry))
            continue;
        const QString folder = SourceFiles::normalizedFolder(FolderOf(entry));
        const SourceFiles::FileId folderId = SourceFiles::idOf(folder);
        // Identities are compared only when both are valid; otherwise the cleaned paths are
        // compared, so "/a/./b" and "/a/b" still count as one folder.
        const bool sameFolder = folderId.valid && destinationFolderId.valid
                                    ? folderId == destinationFolderId
                                    : QDir::cleanPath(folder) == QDir::cleanPath(destinationFolder);
        if (sameFolder && SourceFiles::wildcardMatch(name, destination.fileName()))
            return entry;
        // Another spelling of the same file: a hard link, a linked folder.
        if (destinationId.valid && !SourceFiles::hasWildcards(name) &&
            SourceFiles::idOf(folder + u'/' + name) == destinationId)
            return entry;
    }
    return QString();
}

QString refusal(const QString &archivePath, const QString &entry)
{
    return QStringLiteral("O ficheiro de destino %1 é um dos ficheiros a copiar (%2): "
                          "ficou como estava")
        .arg(QDir::toNativeSeparators(archivePath), entry);
}

} // namespace DestinationGuard
