#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class PackList;
class ZipWriter;

// Packs files into an archive, one entry each, in order. This thread reads the
// files ahead in blocks, worker threads deflate the blocks, and this thread
// writes them as they come back, in order, raising progress as it goes; so a
// large file is deflated on every core and small files are deflated ahead while
// earlier ones are written. Memory stays at a fixed number of blocks.
//
// A file that cannot be archived (not a regular file, cannot be opened or read)
// is left out and the packing goes on; one that changed while it was read is
// kept as read. Both are told in problems(). A stop request, a failed write or a
// failed deflate ends the packing; the entry in progress is then left unfinished.
class ArchivePacker
{
public:
    enum class Stop { None, WriterFailed, DeflateFailed, Interrupted };

    struct Problem
    {
        enum class Kind { NotRegular, CannotOpen, CannotRead, Changed };
        Kind kind;
        int item = 0;
        QString reason; // the system's, where there is one
    };

    using Progress = std::function<void(const QString &name, double filePercent,
                                        double totalPercent, bool newFile)>;
    // Called once, before the first entry is written; false stops the packing.
    using OpenArchive = std::function<bool()>;

    ArchivePacker(ZipWriter &writer, OpenArchive openArchive, Progress progress);

    // Packs the `items` of `folder` (its bytes, ending with "/"). Returns the items
    // whose entries were ended, in the order they were.
    std::vector<int> pack(const QByteArray &folder, const PackList &items);

    Stop stop() const { return m_stop; }
    // The item that stopped the packing, when one did.
    int stopItem() const { return m_stopItem; }
    const QList<Problem> &problems() const { return m_problems; }

private:
    ZipWriter &m_writer;
    OpenArchive m_openArchive;
    Progress m_progress;
    Stop m_stop = Stop::None;
    int m_stopItem = -1;
    QList<Problem> m_problems;
};
