#include "ZipArchiver.h"

#include "ArchivePacker.h"
#include "ArchivePath.h"
#include "SourceFiles.h"
#include "ZipWriter.h"

#include <quazip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString normalizedPath(const QString &path)
{
    return archiveFilePath(path);
}

} // namespace

struct ZipArchiver::Failure
{
    int code = 0;
    QString text;

    bool set(int failureCode, const QString &failureText)
    {
        if (code == 0) {
            code = failureCode;
            text = failureText;
        }
        return false;
    }
};

struct ZipArchiver::PlannedEntry
{
    QString path;
    QString canonicalPath;
    QString name;
    qint64 size = 0;
    bool replaces = false;
};

ZipArchiver::ZipArchiver(QObject *parent) : QObject(parent) {}

ZipArchiver::~ZipArchiver() = default;

void ZipArchiver::setArchiveFile(const QString &path)
{
    m_archiveFile = path;
    m_archiveKnown = false;
    m_sourceOfEntry.clear();
    m_entryOfSource.clear();
}

void ZipArchiver::setAppendToArchive(bool append)
{
    m_appendToArchive = append;
}

void ZipArchiver::setKeepExistingEntries(bool keep)
{
    m_keepExistingEntries = keep;
}

void ZipArchiver::setSourceFolder(const QString &folder)
{
    m_sourceFolder = folder;
}

void ZipArchiver::setSourceName(const QString &name)
{
    m_sourceName = name;
}

void ZipArchiver::AddFiles()
{
    // An event handler that runs a modal loop must not start a second command.
    if (m_busy)
        return;
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });

    Q_EMIT ZipStart();
    Failure failure;
    if (!addSelectedFiles(failure))
        Q_EMIT ZipError(failure.code, failure.text);
    Q_EMIT ZipEnd();
}

static ZipArchiver::ErrorCode codeOf(ZipWriter::Problem problem)
{
    switch (problem) {
    case ZipWriter::Problem::InvalidArchive:
        return ZipArchiver::InvalidDestination;
    case ZipWriter::Problem::NoSpace:
        return ZipArchiver::DiskFull;
    case ZipWriter::Problem::CannotWrite:
        return ZipArchiver::CannotWriteDestination;
    case ZipWriter::Problem::None:
    case ZipWriter::Problem::Internal:
        break;
    }
    return ZipArchiver::ArchiveFailure;
}

static QString textOf(const ZipWriter &writer, const QString &archive)
{
    QString text;
    switch (writer.problem()) {
    case ZipWriter::Problem::InvalidArchive:
        text = QStringLiteral("O ficheiro %1 não é um arquivo ZIP válido").arg(shown(archive));
        break;
    case ZipWriter::Problem::NoSpace:
        text = QStringLiteral("Sem espaço em disco para %1: %2")
                   .arg(shown(archive), writer.problemText());
        break;
    case ZipWriter::Problem::CannotWrite:
        text = QStringLiteral("Não foi possível escrever em %1: %2")
                   .arg(shown(archive), writer.problemText());
        break;
    case ZipWriter::Problem::None:
    case ZipWriter::Problem::Internal:
        text = QStringLiteral("Falha interna ao escrever %1 (%2)")
                   .arg(shown(archive), writer.problemText());
        break;
    }
    if (writer.damaged())
        text += QStringLiteral("; o arquivo ficou danificado");
    return text;
}

bool ZipArchiver::addSelectedFiles(Failure &failure)
{
    const QString archive = normalizedPath(m_archiveFile);
    if (archive.isEmpty())
        return failure.set(InvalidDestination, QStringLiteral("Não foi indicado o ficheiro ZIP"));
    const QFileInfo archiveInfo(archive);
    if (archiveInfo.isDir())
        return failure.set(InvalidDestination,
                           QStringLiteral("O destino %1 é uma pasta").arg(shown(archive)));
    if (!archiveInfo.absoluteDir().exists())
        return failure.set(InvalidDestination, QStringLiteral("A pasta de destino %1 não existe")
                                                   .arg(shown(archiveInfo.absolutePath())));

    QStringList paths = SourceFiles::match(m_sourceFolder, m_sourceName);
    // The archive never goes into itself.
    const QString archiveCanonical = archiveInfo.canonicalFilePath();
    const QString archiveAbsolute = QDir::cleanPath(archiveInfo.absoluteFilePath());
    paths.removeIf([&](const QString &path) {
        const QFileInfo info(path);
        return info.absoluteFilePath() == archiveAbsolute ||
               (!archiveCanonical.isEmpty() && info.canonicalFilePath() == archiveCanonical);
    });
    if (paths.isEmpty()) {
        const QString folder = SourceFiles::normalizedFolder(m_sourceFolder);
        const QString selection =
            folder.endsWith(u'/') ? folder + m_sourceName : folder + u'/' + m_sourceName;
        return failure.set(
            NothingToCompress,
            QStringLiteral("Nenhum ficheiro corresponde a %1").arg(shown(selection)));
    }

    const bool archiveThere = archiveInfo.isFile() && archiveInfo.size() > 0;
    if (!m_archiveKnown) {
        m_sourceOfEntry.clear();
        m_entryOfSource.clear();
        if (m_appendToArchive && archiveThere && !loadExistingNames(failure))
            return false;
    }
    const QList<PlannedEntry> plan = planEntries(paths);
    if (plan.isEmpty())
        return true;

    ZipWriter writer;
    const auto start = archiveThere && (m_appendToArchive || m_archiveKnown)
                           ? ZipWriter::Start::AddToExisting
                           : ZipWriter::Start::New;
    // The archive is opened once the first file has been read: a file that
    // cannot be read does not leave a new archive behind.
    const auto openArchive = [&] {
        if (!writer.open(archive, start))
            return false;
        m_archiveKnown = true;
        return true;
    };
    ArchivePacker packer(writer, openArchive,
                         [this](const QString &name, double file, double total, bool newFile) {
                             Q_EMIT ZipProgress(name, file, total, newFile);
                         });
    QList<ArchivePacker::Item> items;
    for (const PlannedEntry &entry : plan)
        items.append({entry.path, entry.name, entry.size});
    packer.pack(items);

    const QString path = shown(packer.stopPath());
    switch (packer.stop()) {
    case ArchivePacker::Stop::None:
    case ArchivePacker::Stop::WriterFailed:
        break;
    case ArchivePacker::Stop::CannotOpen:
        failure.set(CannotReadSource, QStringLiteral("Não foi possível abrir o ficheiro %1: %2")
                                          .arg(path, packer.stopReason()));
        break;
    case ArchivePacker::Stop::CannotRead:
        failure.set(CannotReadSource, QStringLiteral("Não foi possível ler o ficheiro %1: %2")
                                          .arg(path, packer.stopReason()));
        break;
    case ArchivePacker::Stop::Grew:
        failure.set(CannotReadSource,
                    QStringLiteral("O ficheiro %1 cresceu durante a leitura").arg(path));
        break;
    case ArchivePacker::Stop::DeflateFailed:
        failure.set(ArchiveFailure, QStringLiteral("Falha ao comprimir o ficheiro %1").arg(path));
        break;
    }

    QSet<QString> replacedNames;
    for (const PlannedEntry &entry : plan) {
        if (entry.replaces)
            replacedNames.insert(SourceFiles::foldedName(entry.name));
    }
    // An entry begun and not ended is left out here.
    const int kept = writer.finish(replacedNames);
    for (int i = 0; i < kept; ++i) {
        const PlannedEntry &entry = plan.at(i);
        const QString folded = SourceFiles::foldedName(entry.name);
        if (entry.replaces) {
            // The replaced entry's source is no longer in the archive.
            m_entryOfSource.remove(m_sourceOfEntry.value(folded));
        }
        m_sourceOfEntry.insert(folded, entry.canonicalPath);
        m_entryOfSource.insert(entry.canonicalPath, folded);
    }
    if (writer.problem() != ZipWriter::Problem::None)
        failure.set(codeOf(writer.problem()), textOf(writer, archive));
    return failure.code == 0;
}

bool ZipArchiver::loadExistingNames(Failure &failure)
{
    QuaZip zip(normalizedPath(m_archiveFile));
    if (!zip.open(QuaZip::mdUnzip))
        return failure.set(
            InvalidDestination,
            QStringLiteral("O ficheiro %1 não é um arquivo ZIP válido").arg(shown(m_archiveFile)));
    const QStringList names = zip.getFileNameList();
    zip.close();
    for (const QString &name : names)
        m_sourceOfEntry.insert(SourceFiles::foldedName(name), QString());
    return true;
}

// Suffix before the extension: "a/b.txt" -> "a/b (2).txt".
static QString numberedName(const QString &name, int number)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= slash + 1)
        dot = name.size();
    return name.left(dot) + QStringLiteral(" (%1)").arg(number) + name.mid(dot);
}

QList<ZipArchiver::PlannedEntry> ZipArchiver::planEntries(const QStringList &paths)
{
    QList<PlannedEntry> plan;
    QHash<QString, QString> planned; // folded name -> source, this command
    QSet<QString> plannedSources;
    const auto taken = [&](const QString &name) {
        const QString folded = SourceFiles::foldedName(name);
        return planned.contains(folded) || m_sourceOfEntry.contains(folded);
    };
    // Entries that were in the archive before the component saw it have no known
    // source; one of them under a file's whole path is taken to be that file.
    const auto takenByUnknown = [&](const QString &name) {
        const auto it = m_sourceOfEntry.constFind(SourceFiles::foldedName(name));
        return it != m_sourceOfEntry.cend() && it->isEmpty();
    };

    for (const QString &path : paths) {
        const QFileInfo info(path);
        PlannedEntry entry;
        entry.path = path;
        entry.canonicalPath = info.canonicalFilePath();
        entry.size = info.size();
        entry.name = info.fileName();
        if (!entry.canonicalPath.isEmpty() && (plannedSources.contains(entry.canonicalPath) ||
                                               m_entryOfSource.contains(entry.canonicalPath)))
            continue; // the same file again
        if (taken(entry.name)) {
            if (m_keepExistingEntries) {
                const QString whole =
                    SourceFiles::wholePathName(QDir::cleanPath(info.absoluteFilePath()));
                if (takenByUnknown(whole))
                    continue;
                entry.name = whole;
                for (int number = 2; taken(entry.name); ++number)
                    entry.name = numberedName(whole, number);
            } else {
                entry.replaces = true;
            }
        }
        planned.insert(SourceFiles::foldedName(entry.name), entry.canonicalPath);
        plannedSources.insert(entry.canonicalPath);
        plan << entry;
    }
    return plan;
}
