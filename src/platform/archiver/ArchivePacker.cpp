#include "ArchivePacker.h"

#include "BlockDeflater.h"
#include "ZipWriter.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

// Above this a file gets ZIP64 sizes from its first byte: deflate may grow
// incompressible data a little, and the file may grow while it is read.
constexpr qint64 kLargeEntry = 0xffffffffLL - 64 * 1024 * 1024;
constexpr qint64 kZip32Limit = 0xffffffffLL;
// Blocks in flight for each worker: enough that none waits for the reading or
// the writing, few enough to keep memory small.
constexpr int kBlocksPerWorker = 4;

// Progress by bytes, with an event whenever the file's whole percentage moves.
class ProgressMeter
{
public:
    ProgressMeter(const ArchivePacker::Progress &report, qint64 totalBytes)
        : m_report(report), m_totalBytes(totalBytes)
    {
    }

    void startFile(const QString &name, qint64 size)
    {
        m_name = name;
        m_fileSize = size;
        m_fileDone = 0;
        m_lastShown = 0;
        report(0, true);
    }

    void advance(qint64 bytes)
    {
        m_fileDone += bytes;
        m_done += bytes;
        const double percent = m_fileSize > 0 ? 100.0 * double(m_fileDone) / double(m_fileSize) : 0;
        const int whole = int(std::clamp(percent, 0.0, 100.0));
        if (whole != m_lastShown && whole < 100) {
            m_lastShown = whole;
            report(percent, false);
        }
    }

    void endFile() { report(100, false); }

private:
    void report(double filePercent, bool newFile)
    {
        const double total =
            m_totalBytes > 0 ? 100.0 * double(m_done) / double(m_totalBytes) : 100.0;
        m_report(m_name, std::clamp(filePercent, 0.0, 100.0), std::clamp(total, 0.0, 100.0),
                 newFile);
    }

    const ArchivePacker::Progress &m_report;
    qint64 m_totalBytes;
    qint64 m_done = 0;
    QString m_name;
    qint64 m_fileSize = 0;
    qint64 m_fileDone = 0;
    int m_lastShown = 0;
};

// What is known of a file while it is read and written.
struct Source
{
    ZipWriter::Entry entry;
    qint64 listedSize = 0;
    qint64 written = 0;
    quint32 crc = 0;
    ArchivePacker::Stop failure = ArchivePacker::Stop::None;
    QString reason;
};

} // namespace

ArchivePacker::ArchivePacker(ZipWriter &writer, OpenArchive openArchive, Progress progress)
    : m_writer(writer), m_openArchive(std::move(openArchive)), m_progress(std::move(progress))
{
}

int ArchivePacker::pack(const QList<Item> &items)
{
    qint64 totalBytes = 0;
    for (const Item &item : items)
        totalBytes += item.size;
    ProgressMeter meter(m_progress, totalBytes);
    QList<Source> sources(items.size());

    // Reading, ahead of the writing.
    int reading = 0;
    std::unique_ptr<QFile> file;
    QByteArray window; // the input just read, for the next block's dictionary
    bool readingStopped = items.isEmpty();

    // Fills `block` with the next part of the next file; false when all is read.
    const auto readNext = [&](BlockDeflater::Block &block) {
        if (readingStopped)
            return false;
        Source &source = sources[reading];
        const Item &item = items.at(reading);
        block.tag = reading;
        const auto fail = [&](ArchivePacker::Stop stop, const QString &reason) {
            // Reported in its turn, after the files before it are written.
            source.failure = stop;
            source.reason = reason;
            block.passThrough = true;
            readingStopped = true;
            file.reset();
            return true;
        };
        if (!file) {
            file = std::make_unique<QFile>(item.path);
            if (!file->open(QIODevice::ReadOnly))
                return fail(Stop::CannotOpen, file->errorString());
            const QFileInfo info(*file);
            source.entry.name = item.name;
            source.entry.modified = info.lastModified();
            source.entry.permissions = info.permissions();
            source.listedSize = info.size();
            source.entry.large = source.listedSize >= kLargeEntry;
            block.first = true;
            window.clear();
        }
        block.input.resize(BlockDeflater::kBlockSize);
        const qint64 got = file->read(block.input.data(), block.input.size());
        if (got < 0)
            return fail(Stop::CannotRead, file->errorString());
        block.input.resize(got);
        block.dictionary = window;
        // A short read is the end of a regular file; a file whose size is a whole
        // number of blocks ends with an empty block.
        block.last = got < BlockDeflater::kBlockSize;
        if (block.last) {
            file.reset();
            readingStopped = ++reading == items.size();
        } else {
            window = block.input.right(BlockDeflater::kWindowSize);
        }
        return true;
    };

    // Writes one block back in the archive; false stops the packing.
    int packed = 0;
    const auto write = [&](const BlockDeflater::Block &block) {
        Source &source = sources[block.tag];
        const Item &item = items.at(block.tag);
        if (source.failure != Stop::None) {
            m_stop = source.failure;
            m_stopPath = item.path;
            m_stopReason = source.reason;
            return false;
        }
        if (block.failed) {
            m_stop = Stop::DeflateFailed;
            m_stopPath = item.path;
            return false;
        }
        if (block.first) {
            if (!m_writer.isOpen() && !m_openArchive()) {
                m_stop = Stop::WriterFailed;
                return false;
            }
            meter.startFile(item.name, source.listedSize);
            if (!m_writer.beginEntry(source.entry)) {
                m_stop = Stop::WriterFailed;
                return false;
            }
        }
        if (!m_writer.write(block.output.constData(), block.outputSize)) {
            m_stop = Stop::WriterFailed;
            return false;
        }
        const qint64 size = block.input.size();
        source.crc = quint32(crc32_combine(source.crc, block.crc, z_off_t(size)));
        source.written += size;
        if (!source.entry.large && source.written >= kZip32Limit) {
            m_stop = Stop::Grew;
            m_stopPath = item.path;
            return false;
        }
        meter.advance(size);
        if (block.last) {
            if (!m_writer.endEntry(quint64(source.written), source.crc)) {
                m_stop = Stop::WriterFailed;
                return false;
            }
            meter.endFile();
            ++packed;
        }
        return true;
    };

    const int workers = BlockDeflater::defaultWorkers();
    BlockDeflater deflater(workers, workers * kBlocksPerWorker);
    for (;;) {
        while (BlockDeflater::Block *block = deflater.freeBlock()) {
            if (!readNext(*block)) {
                deflater.release(block);
                break;
            }
            deflater.submit(block);
        }
        BlockDeflater::Block *block = deflater.next();
        if (!block)
            break;
        const bool goOn = write(*block);
        deflater.release(block);
        if (!goOn)
            break;
    }
    return packed;
}
