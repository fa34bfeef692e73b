#pragma once

#include "ArchiveDevice.h"

#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QuaZip;

// One session of adding entries to an archive through QuaZip. Entries are
// appended after the ones already there without copying them. The archive's
// directory is taken from QuaZip in memory when the session finishes and then
// written by the session, which lets it leave out an entry that failed half-way
// (or, when the disk is full, as many of the last entries as it must), so the
// file on disk is always a complete archive once the session has finished.
class ZipWriter
{
public:
    enum class Start { AddToExisting, New };
    enum class Problem { None, InvalidArchive, CannotWrite, NoSpace, Internal };

    struct Entry
    {
        // The name's bytes: flagged as UTF-8 when they are and are not plain ASCII,
        // stored as they are else.
        QByteArray name;
        QDateTime modified;
        QFileDevice::Permissions permissions;
        // Sizes may pass 4 GiB: the entry carries ZIP64 sizes from the start.
        bool large = false;
    };

    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool open(const QString &path, Start start);
    // Room for the records of `count` more entries, taken at once.
    void expectEntries(size_t count);
    bool isOpen() const { return m_zip != nullptr; }

    // An entry's data is a raw deflate stream, written as it comes; its plain
    // size and CRC-32 come at the end.
    bool beginEntry(const Entry &entry);
    bool write(const char *data, qint64 size);
    bool endEntry(quint64 plainSize, quint32 crc);
    // Gives up the entry begun: the file is cut back to where it started, and the
    // session goes on with the next entry.
    bool abandonEntry();

    // Ends the session: an entry begun and not ended is left out, the directory of
    // every other entry is written, and the archive is flushed to the disk. Among
    // entries whose names (folded) are in `replacedNames` only the last of each name
    // stays. Returns how many of this session's ended entries the archive keeps,
    // from the first, in the order they were ended.
    int finish(const QSet<QString> &replacedNames = {});

    // The first problem of the session and the system's reason for it.
    Problem problem() const { return m_problem; }
    QString problemText() const { return m_problemText; }
    // The archive could not be made whole again: even the directory of the
    // entries that were there before the session could not be written.
    bool damaged() const { return m_damaged; }

private:
    int finishAsWritten();
    void noteProblem(Problem problem, const QString &text = QString());
    void noteDeviceProblem();
    bool writeDirectory(const QByteArray &captured, const std::vector<quint32> &records,
                        const std::vector<int> &kept, const QByteArray &comment, qint64 at);

    ArchiveDevice m_device;
    std::unique_ptr<QuaZip> m_zip;
    QString m_path;
    bool m_created = false;
    int m_existingCount = 0;
    qint64 m_directoryStart = 0;
    bool m_entryOpen = false;
    bool m_entryLarge = false;
    bool m_anyLarge = false; // an entry with ZIP64 sizes this session
    qint64 m_entryStart = 0;
    int m_begun = 0;              // entries begun this session, abandoned ones too
    // Small per entry: a session may add hundreds of thousands.
    std::vector<qint64> m_finishedEnds; // where each ended entry ends in the file
    std::vector<int> m_finishedRecords; // their places among the entries begun
    qint64 m_directoryEstimate = 0;     // at least the size of the directory
    Problem m_problem = Problem::None;
    QString m_problemText;
    bool m_damaged = false;
};
