#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// Reads a finished archive back, entry by entry, and checks that each entry
// inflates to the size and CRC-32 that the central directory records: what a
// later restore would find, not what the writer meant to write. It walks the
// directory as it reads, so its memory does not grow with the entries.
class ArchiveVerifier
{
public:
    struct Progress
    {
        QString entry;         // name inside the archive
        qint64 index = 0;      // 1-based
        qint64 count = 0;      // entries in the archive
        bool newEntry = false; // the first report of this entry
        qint64 entryDone = 0;
        qint64 entrySize = 0; // uncompressed, as recorded
        qint64 totalDone = 0;
        qint64 totalSize = 0;
    };

    struct Failure
    {
        QString entry; // empty when the archive as a whole could not be read
        QString reason;
        // A stop request (StopRequest) ended the reading before this entry.
        bool stopped = false;
    };

    using ProgressFunction = std::function<void(const Progress &)>;

    // Empty when every entry is whole. "\" in the path counts as "/", as for
    // the archiver.
    static std::optional<Failure> verify(const QString &archivePath,
                                         const ProgressFunction &progress = {});
};
