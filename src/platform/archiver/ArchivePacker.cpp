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
// Empty files take no room; this keeps their blocks, and the bursts of progress
// events when such a block is written, small.
constexpr size_t kMostPiecesPerBlock = 256;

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

    // Reading, ahead of the writing. Blocks are filled to the brim: a file may
    // start in one block and go on in the next.
    int reading = 0;
    std::unique_ptr<QFile> file;
    QByteArray window; // the file's last input so far, for the next piece's dictionary
    bool readingStopped = items.isEmpty();

    // Fills `block` with pieces of the next files; false when all is read.
    const auto fill = [&](BlockDeflater::Block &block) {
        while (!readingStopped && block.pieces.size() < kMostPiecesPerBlock) {
            const qsizetype room = BlockDeflater::kBlockSize - block.input.size();
            if (room <= 0)
                break;
            Source &source = sources[reading];
            BlockDeflater::Piece piece;
            piece.tag = reading;
            const auto fail = [&](Stop stop, const QString &reason) {
                // Reported in its turn, after the files before it are written.
                source.failure = stop;
                source.reason = reason;
                piece.skip = true;
                block.pieces.push_back(piece);
                readingStopped = true;
                file.reset();
            };
            if (!file) {
                file = std::make_unique<QFile>(items.at(reading).path);
                if (!file->open(QIODevice::ReadOnly)) {
                    fail(Stop::CannotOpen, file->errorString());
                    break;
                }
                const QFileInfo info(*file);
                source.entry.name = items.at(reading).name;
                source.entry.modified = info.lastModified();
                source.entry.permissions = info.permissions();
                source.listedSize = info.size();
                source.entry.large = source.listedSize >= kLargeEntry;
                piece.first = true;
                window.clear();
            }
            piece.inputOffset = block.input.size();
            block.input.resize(piece.inputOffset + room);
            const qint64 got = file->read(block.input.data() + piece.inputOffset, room);
            block.input.resize(piece.inputOffset + std::max<qint64>(got, 0));
            if (got < 0) {
                fail(Stop::CannotRead, file->errorString());
                break;
            }
            piece.inputSize = got;
            piece.dictionary = window;
            // A short read is the end of a regular file; one that fills the block
            // goes on in the next, even if only with an empty piece that ends it.
            piece.last = got < room;
            block.pieces.push_back(piece);
            if (piece.last) {
                file.reset();
                window.clear();
                readingStopped = ++reading == items.size();
            } else {
                window += QByteArrayView(block.input)
                              .sliced(piece.inputOffset)
                              .last(std::min<qsizetype>(got, BlockDeflater::kWindowSize));
                window = window.last(std::min(window.size(), BlockDeflater::kWindowSize));
            }
        }
        return !block.pieces.empty();
    };

    // Writes one piece in the archive; false stops the packing.
    int packed = 0;
    const auto write = [&](const BlockDeflater::Block &block, const BlockDeflater::Piece &piece) {
        Source &source = sources[piece.tag];
        const Item &item = items.at(piece.tag);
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
        if (piece.first) {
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
        if (!m_writer.write(block.output.constData() + piece.outputOffset, piece.outputSize)) {
            m_stop = Stop::WriterFailed;
            return false;
        }
        source.crc = quint32(crc32_combine(source.crc, piece.crc, z_off_t(piece.inputSize)));
        source.written += piece.inputSize;
        if (!source.entry.large && source.written >= kZip32Limit) {
            m_stop = Stop::Grew;
            m_stopPath = item.path;
            return false;
        }
        meter.advance(piece.inputSize);
        if (piece.last) {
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
            if (!fill(*block)) {
                deflater.release(block);
                break;
            }
            deflater.submit(block);
        }
        BlockDeflater::Block *block = deflater.next();
        if (!block)
            break;
        bool goOn = true;
        for (const BlockDeflater::Piece &piece : block->pieces) {
            goOn = write(*block, piece);
            if (!goOn)
                break;
        }
        deflater.release(block);
        if (!goOn)
            break;
    }
    return packed;
}
