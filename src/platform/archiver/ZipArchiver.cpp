/*
 * Adds the files that a folder and name select to a ZIP archive, and reports the outcome through
 * signals. Each AddFiles runs one command. addSelectedFiles checks the destination and lists the
 * files. It loads the archive's existing names when appending to an archive not yet known, and
 * plans an entry name for each file with planEntries. It then packs the files through
 * ArchivePacker into a ZipWriter and records the entries that were kept. Between commands the
 * object remembers each entry, the folder and file it came from, and the files stored under
 * another name, so handing over the same selection again adds nothing twice.
 */
#include "ZipArchiver.h"

#include "ArchivePacker.h"
#include "ArchivePath.h"
#include "ControlEscape.h"
#include "FreedMemory.h"
#include "PackList.h"
#include "SourceFiles.h"
#include "TextFile.h"
#include "ZipWriter.h"

#include <quazip.h>
#include <unzip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// "1 of 1" reads badly in Portuguese: the counts pick their own wording.
QString undoneText(qsizetype undone, qsizetype selected)
{
    // One selected file reads as "the selected file", without a count.
    if (selected == 1)
        return QStringLiteral("Ficou por copiar o ficheiro selecionado.");
    if (undone == selected)
        return QStringLiteral("Ficaram por copiar os %1 ficheiros selecionados.").arg(selected);
    if (undone == 1)
        return QStringLiteral("Ficou por copiar 1 dos %1 ficheiros selecionados.").arg(selected);
    return QStringLiteral("Ficaram por copiar %1 dos %2 ficheiros selecionados.")
        .arg(undone)
        .arg(selected);
}

// Files left undone are named up to this many; the rest are counted.
constexpr qsizetype kMostUndoneNamed = 20;

QString moreUndoneText(qsizetype more)
{
    return more == 1 ? QStringLiteral("e mais 1 ficheiro.")
                     : QStringLiteral("e mais %1 ficheiros.").arg(more);
}

// Names in the texts never carry a raw control character: each text line
// stays one line on the run screen.
QString shown(const QString &path)
{
    return escapeControls(QDir::toNativeSeparators(path));
}

QString shown(const QByteArray &path)
{
    return shown(SourceFiles::nameText(path));
}

QString shown(const QByteArray &folder, QByteArrayView name)
{
    return shown(folder + name.toByteArray());
}

QString normalizedPath(const QString &path)
{
    return archiveFilePath(path);
}

} // namespace

// The error events of one command, raised once the archive is whole again.
struct ZipArchiver::Report
{
    // What ended the command, if anything did.
    int code = 0;
    QString text;
    // Files left out, and files kept as read although they changed: one line each.
    QStringList leftOut;
    QStringList changed;

    // Keeps only the first failure's code and text. It returns false so that a caller can end with
    // return report.fail(...).
    bool fail(int failureCode, const QString &failureText)
    {
        if (code == 0) {
            code = failureCode;
            text = failureText;
        }
        return false;
    }
};

struct ZipArchiver::Plan
{
    PackList items;
    // One flag per item, in items' order: whether the item's entry name was already taken and the
    // new entry replaces the old one.
    std::vector<bool> replaces;
    // The file's name was not a name every reader takes (safeEntryName).
    std::vector<bool> renamed;
};

ZipArchiver::ZipArchiver(QObject *parent) : QObject(parent) {}

ZipArchiver::~ZipArchiver() = default;

void ZipArchiver::setArchiveFile(const QString &path)
{
    // A new archive path forgets every known entry; the next command rebuilds them, from the file
    // when appending.
    m_archiveFile = path;
    m_archiveName.clear();
    m_archiveKnown = false;
    clearKnown();
}

void ZipArchiver::clearKnown()
{
    m_entries.clear();
    // Swapping with empty vectors releases their memory, which clear alone would keep.
    std::vector<quint32>().swap(m_entryFolder);
    std::vector<bool>().swap(m_entryOwnName);
    m_folders.clear();
    m_otherSources.clear();
    std::vector<quint32>().swap(m_otherSourceEntry);
    m_otherSourceOf.clear();
}

QByteArray ZipArchiver::sourceKey(quint32 folder, QByteArrayView name)
{
    // The folder number's raw bytes lead the key and always take sizeof folder bytes, so two
    // different folder and name pairs never give the same key.
    QByteArray key(reinterpret_cast<const char *>(&folder), sizeof folder);
    key.append(name);
    return key;
}

// Whether the file is in the archive already, under any name.
bool ZipArchiver::alreadyAdded(quint32 folder, QByteArrayView fileName) const
{
    // kNoFolder means the folder never had a file added, so nothing from it can be in the archive.
    if (folder == kNoFolder)
        return false;
    const quint32 entry = m_entries.find(fileName);
    // A file stored under its own name: the entry found must come from this folder, be marked as
    // the file's own name and hold exactly these bytes.
    if (entry != EntryNames::kNone && m_entryFolder[entry] == folder && m_entryOwnName[entry] &&
        m_entries.at(entry) == fileName)
        return true;
    // A file stored under another name is found through its source key. kNone in that slot means
    // its entry has since been replaced.
    const auto other = m_otherSources.constFind(sourceKey(folder, fileName));
    return other != m_otherSources.cend() && m_otherSourceEntry[*other] != EntryNames::kNone;
}

void ZipArchiver::noteAdded(quint32 folder, QByteArrayView fileName, QByteArrayView entryName)
{
    quint32 entry = m_entries.find(entryName);
    if (entry == EntryNames::kNone) {
        entry = m_entries.insert(entryName);
        m_entryFolder.push_back(kNoFolder);
        m_entryOwnName.push_back(false);
    } else {
        // It replaces the entry of that name: that one's file is no longer there.
        m_entries.rename(entry, entryName);
        if (const auto it = m_otherSourceOf.constFind(entry); it != m_otherSourceOf.cend()) {
            m_otherSourceEntry[*it] = EntryNames::kNone;
            m_otherSourceOf.erase(it);
        }
    }
    m_entryFolder[entry] = folder;
    m_entryOwnName[entry] = entryName == fileName;
    if (entryName != fileName) {
        const QByteArray key = sourceKey(folder, fileName);
        auto other = m_otherSources.find(key);
        if (other == m_otherSources.end()) {
            // A new source takes the next slot of m_otherSourceEntry. m_otherSourceOf maps back
            // from entry to slot, so that a later replacement can clear the slot.
            other = m_otherSources.insert(key, quint32(m_otherSourceEntry.size()));
            m_otherSourceEntry.push_back(EntryNames::kNone);
        }
        m_otherSourceEntry[*other] = entry;
        m_otherSourceOf.insert(entry, *other);
    }
}

quint32 ZipArchiver::folderNumber(const QByteArray &folder)
{
    auto it = m_folders.find(folder);
    if (it == m_folders.end())
        it = m_folders.insert(folder, quint32(m_folders.size()));
    return *it;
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
    // The guard clears m_busy on every way out, including the early return of addSelectedFiles.
    const auto done = qScopeGuard([this] { m_busy = false; });

    Q_EMIT ZipStart();
    Report report;
    addSelectedFiles(report);
    // There can be up to two error events. The first says what ended the command. The second lists
    // the files left out or changed, with CannotReadSource when any file was left out and
    // SourceChanged otherwise.
    if (report.code != 0)
        Q_EMIT ZipError(report.code, report.text);
    // Every file that was selected is in the archive or named here.
    if (!report.leftOut.isEmpty() || !report.changed.isEmpty())
        Q_EMIT ZipError(report.leftOut.isEmpty() ? SourceChanged : CannotReadSource,
                        (report.leftOut + report.changed).join(TextFile::kLineEnd));
    releaseFreedMemory();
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
    // Both None and Internal end up as ArchiveFailure.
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
    // A damaged archive is noted after whatever problem the writer had.
    if (writer.damaged())
        text += QStringLiteral("; o arquivo ficou danificado");
    return text;
}

static QString problemText(const ArchivePacker::Problem &problem, const QString &path)
{
    using Kind = ArchivePacker::Problem::Kind;
    switch (problem.kind) {
    case Kind::NotRegular:
        return QStringLiteral("O ficheiro %1 não é um ficheiro normal; não foi copiado").arg(path);
    case Kind::CannotOpen:
        return QStringLiteral("Não foi possível abrir o ficheiro %1: %2").arg(path, problem.reason);
    case Kind::CannotRead:
        return QStringLiteral("Não foi possível ler o ficheiro %1: %2").arg(path, problem.reason);
    case Kind::Changed:
        return QStringLiteral("O ficheiro %1 foi alterado durante a cópia; ficou no arquivo "
                              "tal como foi lido")
            .arg(path);
    }
    return path;
}

void ZipArchiver::addSelectedFiles(Report &report)
{
    const QString archive = normalizedPath(m_archiveFile);
    if (archive.isEmpty()) {
        report.fail(InvalidDestination, QStringLiteral("Não foi indicado o ficheiro ZIP"));
        return;
    }
    const QFileInfo archiveInfo(archive);
    if (archiveInfo.isDir()) {
        report.fail(InvalidDestination,
                    QStringLiteral("O destino %1 é uma pasta").arg(shown(archive)));
        return;
    }
    if (!archiveInfo.absoluteDir().exists()) {
        report.fail(InvalidDestination, QStringLiteral("A pasta de destino %1 não existe")
                                            .arg(shown(archiveInfo.absolutePath())));
        return;
    }

    // The archive never goes into itself, under any path.
    SourceFiles::Listing listing =
        SourceFiles::match(m_sourceFolder, m_sourceName, SourceFiles::idOf(archive));
    // A folder read only in part still has its listed files archived. A read error that leaves
    // nothing listed ends the command.
    const QString folderProblem = listing.error.isEmpty()
                                      ? QString()
                                      : QStringLiteral("Não foi possível ler a pasta %1: %2")
                                            .arg(shown(listing.folder), listing.error);
    if (listing.files.empty() && !folderProblem.isEmpty()) {
        report.fail(CannotReadSource, folderProblem);
        return;
    }
    // Files not listed for it are not lost in silence.
    if (!folderProblem.isEmpty())
        report.leftOut << folderProblem;
    if (listing.files.empty()) {
        const QString folder = SourceFiles::normalizedFolder(m_sourceFolder);
        const QString selection =
            folder.endsWith(u'/') ? folder + m_sourceName : folder + u'/' + m_sourceName;
        report.fail(NothingToCompress,
                    QStringLiteral("Nenhum ficheiro corresponde a %1").arg(shown(selection)));
        return;
    }

    // An empty file counts as no archive, so it is written anew rather than read as a ZIP.
    const bool archiveThere = archiveInfo.isFile() && archiveInfo.size() > 0;
    // Names are loaded only while the archive is unknown. Once a command has opened the archive
    // for writing, m_archiveKnown keeps the names in memory for the next command instead of
    // rereading the file.
    if (!m_archiveKnown) {
        clearKnown();
        if (m_appendToArchive && archiveThere && !loadExistingNames(report))
            return;
    }
    const Plan plan = planEntries(listing, report);
    // The plan holds what counts.
    std::vector<SourceFiles::ListedFile>().swap(listing.files);
    // The plan has copied the names it needs, so the listing's files and names are freed before
    // packing; listing.folder stays, because the paths are built from it.
    QByteArray().swap(listing.names);
    if (plan.items.empty())
        return;

    ZipWriter writer;
    // The archive is added to when appending, or when an earlier command of this object already
    // wrote it. Otherwise a new archive replaces any file at that path.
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
    // ended holds item indexes; after finish, the first kept of them are the entries that stayed
    // in the archive.
    const std::vector<int> ended = packer.pack(listing.folder, plan.items);

    qsizetype leftOut = 0;
    for (const ArchivePacker::Problem &problem : packer.problems()) {
        const QString line =
            problemText(problem, shown(listing.folder, plan.items.fileName(size_t(problem.item))));
        if (problem.kind == ArchivePacker::Problem::Kind::Changed) {
            report.changed << line;
        } else {
            report.leftOut << line;
            ++leftOut;
        }
    }
    // WriterFailed adds no text here; the writer's own problem is reported after finish.
    switch (packer.stop()) {
    case ArchivePacker::Stop::None:
    case ArchivePacker::Stop::WriterFailed:
        break;
    case ArchivePacker::Stop::DeflateFailed:
        report.fail(ArchiveFailure,
                    QStringLiteral("Falha ao comprimir o ficheiro %1")
                        .arg(shown(listing.folder, plan.items.fileName(size_t(packer.stopItem())))));
        break;
    case ArchivePacker::Stop::Interrupted:
        report.fail(
            Interrupted,
            QStringLiteral("Cópia interrompida: o programa recebeu um pedido para terminar."));
        break;
    }

    // The names are folded with foldedName, which compares entries without regard to letter case.
    QSet<QString> replacedNames;
    for (size_t i = 0; i < plan.items.size(); ++i) {
        if (plan.replaces.at(i))
            replacedNames.insert(SourceFiles::foldedName(plan.items.entryName(i)));
    }
    // An entry begun and not ended is left out here.
    const int kept = writer.finish(replacedNames);
    releaseFreedMemory();
    // The kept entries' names, taken at once.
    qsizetype keptBytes = 0;
    for (int i = 0; i < kept; ++i)
        keptBytes += plan.items.entryName(size_t(ended.at(size_t(i)))).size();
    m_entries.reserve(quint32(kept), keptBytes);
    m_entryFolder.reserve(m_entryFolder.size() + size_t(kept));
    m_entryOwnName.reserve(m_entryOwnName.size() + size_t(kept));
    // The folder is registered only now, so that later commands' planEntries and alreadyAdded
    // recognise the files just kept.
    const quint32 folder = folderNumber(listing.folder);
    for (int i = 0; i < kept; ++i) {
        const int item = ended.at(size_t(i));
        const QByteArrayView fileName = plan.items.fileName(size_t(item));
        const QByteArrayView entryName = plan.items.entryName(size_t(item));
        noteAdded(folder, fileName, entryName);
        if (plan.renamed.at(size_t(item)))
            Q_EMIT ZipNotice(QStringLiteral("O ficheiro %1 ficou no arquivo com o nome %2")
                                 .arg(shown(listing.folder, fileName),
                                      escapeControls(SourceFiles::nameText(entryName))));
    }
    // Checked after the kept entries are recorded, so what did get written stays known even when
    // the writer failed.
    if (writer.problem() != ZipWriter::Problem::None)
        report.fail(codeOf(writer.problem()),
                    textOf(writer, m_archiveName.isEmpty() ? archive : m_archiveName));

    // A command that ended early says how much of its selection it left undone,
    // and which files.
    const qsizetype undone = qsizetype(plan.items.size()) - kept - leftOut;
    if (report.code != 0 && undone > 0) {
        std::vector<bool> done(plan.items.size());
        for (int i = 0; i < kept; ++i)
            done[size_t(ended.at(size_t(i)))] = true;
        for (const ArchivePacker::Problem &problem : packer.problems()) {
            if (problem.kind != ArchivePacker::Problem::Kind::Changed)
                done[size_t(problem.item)] = true;
        }
        QStringList lines{undoneText(undone, qsizetype(plan.items.size()))};
        // The header is the first line, so the bound lines.size() <= 20 admits 20 names. With 25
        // undone, 20 files are named and a line counts the other 5.
        for (size_t i = 0; i < plan.items.size() && lines.size() <= kMostUndoneNamed; ++i) {
            if (!done[i])
                lines << shown(listing.folder, plan.items.fileName(i));
        }
        if (undone > kMostUndoneNamed)
            lines << moreUndoneText(undone - kMostUndoneNamed);
        // The undone files are appended to the text of the failure that ended the command.
        report.text += TextFile::kLineEnd + lines.join(TextFile::kLineEnd);
    }
}

bool ZipArchiver::loadExistingNames(Report &report)
{
    // The names' own bytes: one not flagged as UTF-8 is read as the listing reads
    // file names.
    QuaZip zip(normalizedPath(m_archiveFile));
    // An archive that cannot be opened for reading ends the command before anything is written.
    if (!zip.open(QuaZip::mdUnzip))
        return report.fail(
            InvalidDestination,
            QStringLiteral("O ficheiro %1 não é um arquivo ZIP válido").arg(shown(m_archiveFile)));
    unzFile file = zip.getUnzFile();
    // A ZIP entry name's length is a 16-bit field, so 0xffff bytes hold the longest possible name.
    QByteArray name(0xffff, Qt::Uninitialized);
    for (int rc = unzGoToFirstFile(file); rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            break;
        const auto length = qsizetype(std::min<uLong>(info.size_filename, uLong(name.size())));
        // Names that compare equal may well be there twice, from another writer.
        const QByteArrayView entryName = QByteArrayView(name).first(length);
        // Names that compare equal are entered once.
        if (m_entries.find(entryName) == EntryNames::kNone) {
            m_entries.insert(entryName);
            // kNoFolder marks an entry whose source is unknown; takenByUnknown tests for it.
            m_entryFolder.push_back(kNoFolder);
            m_entryOwnName.push_back(false);
        }
    }
    zip.close();
    return true;
}

// Suffix before the extension: "a/b.txt" -> "a/b (2).txt".
static QByteArray numberedName(const QByteArray &name, int number)
{
    const qsizetype slash = name.lastIndexOf('/');
    qsizetype dot = name.lastIndexOf('.');
    // The dot counts only in the last component and not as its first character. So "a/.profile"
    // becomes "a/.profile (2)", and "a.b/c" becomes "a.b/c (2)".
    if (dot <= slash + 1)
        dot = name.size();
    return name.left(dot) + " (" + QByteArray::number(number) + ")" + name.mid(dot);
}

ZipArchiver::Plan ZipArchiver::planEntries(const SourceFiles::Listing &listing, Report &report)
{
    Plan plan;
    plan.items.reserve(listing.files.size(), listing.names.size());
    plan.replaces.reserve(listing.files.size());
    EntryNames planned; // this command's entries
    // A name is taken when this command has planned it or the archive already holds it.
    const auto taken = [&](QByteArrayView entryName) {
        return planned.find(entryName) != EntryNames::kNone ||
               m_entries.find(entryName) != EntryNames::kNone;
    };
    // Entries that were in the archive before the component saw it have no known
    // source; one of them under a file's whole path may well be that file.
    const auto takenByUnknown = [&](QByteArrayView entryName) {
        const quint32 number = m_entries.find(entryName);
        return number != EntryNames::kNone && m_entryFolder[number] == kNoFolder;
    };

    // value does not register the folder; a folder never added gives kNoFolder.
    const quint32 folder = m_folders.value(listing.folder, kNoFolder);
    for (const SourceFiles::ListedFile &file : listing.files) {
        const QByteArrayView name = listing.name(file);
        // The same path handed over again; a link and its target are two files.
        if (alreadyAdded(folder, name))
            continue;
        // An unsafe name is stored under its safeEntryName, and a notice reports it once the entry
        // is kept.
        const bool renamed = !SourceFiles::isSafeEntryName(name);
        QByteArray entryName = renamed ? SourceFiles::safeEntryName(name) : QByteArray();
        bool replaces = false;
        if (taken(renamed ? QByteArrayView(entryName) : name)) {
            if (m_keepExistingEntries) {
                const QByteArray path = listing.path(file);
                const QByteArray whole =
                    SourceFiles::safeEntryName(SourceFiles::wholePathName(path));
                // An entry of unknown source under the file's whole path may be this very file
                // from before, so the file is left out rather than stored twice.
                if (takenByUnknown(whole)) {
                    report.leftOut << QStringLiteral("O ficheiro %1 não foi copiado: o arquivo "
                                                     "já tem uma entrada %2")
                                          .arg(shown(path), SourceFiles::nameText(whole));
                    continue;
                }
                entryName = whole;
                // With "a/b.txt" and "a/b (2).txt" both taken, the file becomes "a/b (3).txt".
                for (int number = 2; taken(entryName); ++number)
                    entryName = numberedName(whole, number);
            } else {
                // Without keeping, the file takes the name, and its entry replaces the old one
                // when finish runs.
                replaces = true;
            }
        }
        // A null entryName means the file keeps its own name.
        const QByteArrayView stored = entryName.isNull() ? name : QByteArrayView(entryName);
        // Recording the name here lets later files in this listing see it as taken.
        if (planned.find(stored) == EntryNames::kNone)
            planned.insert(stored);
        plan.items.append(name, entryName, file.size);
        plan.replaces.push_back(replaces);
        plan.renamed.push_back(renamed);
    }
    return plan;
}
