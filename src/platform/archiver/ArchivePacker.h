#pragma once

#include <QList>
#include <QString>

#include <functional>

class ZipWriter;

// Packs files into an archive, one entry each, in order. This thread reads the
// files ahead in blocks, worker threads deflate the blocks, and this thread
// writes them as they come back, in order, raising progress as it goes; so a
// large file is deflated on every core and small files are deflated ahead while
// earlier ones are written. Memory stays at a fixed number of blocks.
class ArchivePacker
{
public:
    struct Item
    {
        QString path;
        QString name;    // the entry's name
        qint64 size = 0; // as listed, for the progress of the whole
    };
    enum class Stop { None, CannotOpen, CannotRead, Grew, WriterFailed, DeflateFailed };

    using Progress = std::function<void(const QString &name, double filePercent,
                                        double totalPercent, bool newFile)>;
    // Called once, before the first entry is written; false stops the packing.
    using OpenArchive = std::function<bool()>;

    ArchivePacker(ZipWriter &writer, OpenArchive openArchive, Progress progress);

    // Returns how many of `items`, from the first, are in the archive whole.
    int pack(const QList<Item> &items);

    Stop stop() const { return m_stop; }
    // The file that stopped the packing and the system's reason.
    QString stopPath() const { return m_stopPath; }
    QString stopReason() const { return m_stopReason; }

private:
    ZipWriter &m_writer;
    OpenArchive m_openArchive;
    Progress m_progress;
    Stop m_stop = Stop::None;
    QString m_stopPath;
    QString m_stopReason;
};
