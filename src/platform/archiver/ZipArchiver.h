#pragma once

#include "EntryNames.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <vector>

namespace SourceFiles {
struct Listing;
}

// The ZIP component that the main window hosts: set the archive and the source,
// then give the add command. The command is synchronous; every event it raises
// (start, progress, error, end) is emitted on the caller's thread before it returns,
// and the archive on disk is complete, readable and flushed to the disk when it
// does. A file that cannot be archived, or that changed while it was read, does
// not end the command: the others go on, and one error event at the end names
// every such file. A stop request (StopRequest) ends the command at the next
// block, the entry in progress left out.
class ZipArchiver : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode {
        NothingToCompress = 212,
        CannotWriteDestination = 214,
        InvalidDestination = 221,
        CannotReadSource = 230, // files left out: the text names each, one a line
        ArchiveFailure = 231,
        SourceChanged = 232, // files kept as read while they changed: each named
        DiskFull = 234,
        Interrupted = 235, // a stop request ended the command
    };
    Q_ENUM(ErrorCode)

    explicit ZipArchiver(QObject *parent = nullptr);
    ~ZipArchiver() override;

    // Full path of the archive. Setting it starts afresh: entries added before
    // belong to the previous archive.
    void setArchiveFile(const QString &path);
    QString archiveFile() const { return m_archiveFile; }
    // What the error texts call the archive, when the file written is a stand-in
    // for it (the run writes beside its destination). Setting the file clears it.
    void setArchiveName(const QString &name) { m_archiveName = name; }

    // On: an archive already at the path is added to. Off: it is replaced by the
    // first add command after the archive was set.
    void setAppendToArchive(bool append);
    bool appendToArchive() const { return m_appendToArchive; }

    // On: nothing already in the archive is replaced; a different file whose name
    // is taken goes in under its whole path. Off: it replaces the older entry.
    void setKeepExistingEntries(bool keep);
    bool keepExistingEntries() const { return m_keepExistingEntries; }

    // Folder of the files to add ("/" or "\" separators) and the file name, which
    // may hold the wildcards * and ?.
    void setSourceFolder(const QString &folder);
    QString sourceFolder() const { return m_sourceFolder; }
    void setSourceName(const QString &name);
    QString sourceName() const { return m_sourceName; }

    // Adds the selected file(s) to the archive and returns when done.
    void AddFiles();

Q_SIGNALS:
    void ZipError(int code, const QString &text);
    void ZipStart();
    void ZipEnd();
    // name: the entry's name; percentages 0 to 100 of the file and of the whole
    // command, by bytes; newFile on the first event of each file.
    void ZipProgress(const QString &name, double filePercent, double totalPercent, bool newFile);
    // Something the user should know that is no failure: a file stored under
    // another name than its own (one that readers would take for a path).
    void ZipNotice(const QString &text);

private:
    struct Report;
    struct Plan;
    void addSelectedFiles(Report &report);
    bool loadExistingNames(Report &report);
    Plan planEntries(const SourceFiles::Listing &listing, Report &report);

    QString m_archiveFile;
    QString m_archiveName;
    QString m_sourceFolder;
    QString m_sourceName;
    bool m_appendToArchive = false;
    bool m_keepExistingEntries = false;
    bool m_busy = false;

    // What the component knows of the current archive: whether it has looked at
    // (or created) it since it was set; its entries, each with the folder (as
    // listed) of the file it came from, none when it was there before. Most
    // entries bear their file's own name, which then tells the file; the others'
    // files are kept aside. Compact: an archive may hold hundreds of thousands.
    void clearKnown();
    bool alreadyAdded(quint32 folder, QByteArrayView fileName) const;
    void noteAdded(quint32 folder, QByteArrayView fileName, QByteArrayView entryName);
    static QByteArray sourceKey(quint32 folder, QByteArrayView name);
    quint32 folderNumber(const QByteArray &folder);
    static constexpr quint32 kNoFolder = ~quint32(0);
    bool m_archiveKnown = false;
    EntryNames m_entries;
    std::vector<quint32> m_entryFolder; // by entry: its file's folder, or kNone
    std::vector<bool> m_entryOwnName;   // by entry: named as its file is
    QHash<QByteArray, quint32> m_folders;      // folders of the files, as listed
    QHash<QByteArray, quint32> m_otherSources; // files of the other entries: folder, name
    std::vector<quint32> m_otherSourceEntry; // by such file: its entry, or kNone
    QHash<quint32, quint32> m_otherSourceOf; // entry -> its file there
};
