#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// The ZIP component that the main window hosts: set the archive and the source,
// then give the add command. The command is synchronous; every event it raises
// (start, progress, error, end) is emitted on the caller's thread before it returns,
// and the archive on disk is complete and readable again when it does.
class ZipArchiver : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode {
        NothingToCompress = 212,
        CannotWriteDestination = 214,
        InvalidDestination = 221,
        CannotReadSource = 230,
        ArchiveFailure = 231,
        DiskFull = 234,
    };
    Q_ENUM(ErrorCode)

    explicit ZipArchiver(QObject *parent = nullptr);
    ~ZipArchiver() override;

    // Full path of the archive. Setting it starts afresh: entries added before
    // belong to the previous archive.
    void setArchiveFile(const QString &path);
    QString archiveFile() const { return m_archiveFile; }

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

private:
    struct Failure;
    struct PlannedEntry;
    bool addSelectedFiles(Failure &failure);
    bool loadExistingNames(Failure &failure);
    QList<PlannedEntry> planEntries(const QStringList &paths);

    QString m_archiveFile;
    QString m_sourceFolder;
    QString m_sourceName;
    bool m_appendToArchive = false;
    bool m_keepExistingEntries = false;
    bool m_busy = false;

    // What the component knows of the current archive: whether it has looked at
    // (or created) it since it was set, and its entries by folded name with the
    // source file each came from (empty when it was there before).
    bool m_archiveKnown = false;
    QHash<QString, QString> m_sourceOfEntry;
    QHash<QString, QString> m_entryOfSource;
};
