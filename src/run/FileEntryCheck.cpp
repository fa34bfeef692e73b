/*
 * Checks one file entry the way the archive step would read it. The entry needs a folder part, the
 * folder must exist, and every file the listing matches must be a regular file the process may
 * read. The first problem ends the check with an "Erro>" line. Otherwise one line gives the count
 * and the total size.
 */
#include "FileEntryCheck.h"

#include "JobFile.h"
#include "RunLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <unistd.h>

namespace {

QString sizeText(qint64 bytes)
{
    // Sizes use 1024-based units with one decimal, formatted for Portuguese.
    const QLocale portuguese(QLocale::Portuguese, QLocale::Portugal);
    return portuguese.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

bool fail(RunLog &log, const QString &entry, const QString &why)
{
    log.AddLine(QStringLiteral("Erro> ") + entry + QStringLiteral(": ") + why);
    return false;
}

} // namespace

bool CheckFileEntry(const QString &entry, const SourceFiles::FileId &archive, RunLog &log)
{
    const QString name = FileNameOf(entry);
    if (name.trimmed().isEmpty() || !hasFolderSeparator(entry))
        return fail(log, entry, QStringLiteral("não indica um ficheiro com o caminho completo"));
    const QString folder = SourceFiles::normalizedFolder(FolderOf(entry));
    // An empty normalized folder is tested as the root.
    if (!QFileInfo(folder.isEmpty() ? QStringLiteral("/") : folder).isDir())
        return fail(log, entry, QStringLiteral("a pasta %1 não existe").arg(FolderOf(entry)));

    const SourceFiles::Listing listing = SourceFiles::match(FolderOf(entry), name, archive);
    if (!listing.error.isEmpty())
        return fail(log, entry, QStringLiteral("não foi possível ler a pasta: ") + listing.error);
    if (listing.files.empty())
        return fail(log, entry, QStringLiteral("nenhum ficheiro corresponde"));

    qint64 total = 0;
    for (const SourceFiles::ListedFile &file : listing.files) {
        const QByteArray path = listing.path(file);
        const QString shown = SourceFiles::nameText(file.name);
        // A name without wildcards selects whatever it names; the run reads only
        // regular files.
        if (!QFileInfo(QFile::decodeName(path)).isFile())
            return fail(log, entry, QStringLiteral("%1 não é um ficheiro normal").arg(shown));
        // access() tests read permission without opening the file, so a FIFO cannot block the
        // check.
        if (::access(path.constData(), R_OK) != 0)
            return fail(log, entry, QStringLiteral("sem permissão para ler %1").arg(shown));
        // Only files that passed both tests are summed; any failure returns before the line is
        // written.
        total += file.size;
    }
    const qsizetype count = qsizetype(listing.files.size());
    log.AddLine(QStringLiteral(" >") + entry + QStringLiteral(": ") +
                (count == 1 ? QStringLiteral("1 ficheiro")
                            : QStringLiteral("%1 ficheiros").arg(count)) +
                QStringLiteral(", ") + sizeText(total));
    return true;
}
