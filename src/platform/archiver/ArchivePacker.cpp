#include "ArchivePacker.h"

#include "BlockDeflater.h"
#include "PackList.h"
#include "SourceFile.h"
#include "SourceFiles.h"
#include "StopRequest.h"
#include "ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <optional>

namespace {

// Above this a file gets ZIP64 sizes from its first byte: deflate may grow
// incompressible data a little, and the file may grow while it is read.
constexpr qint64 kLargeEntry = 0xffffffffLL - 64 * 1024 * 1024;
// A file that grows while it is read is read this far past its size when it was
// opened, no further: a log written faster than it is read never holds the
// command, and an entry without ZIP64 sizes stays below 4 GiB.
constexpr qint64 kMostGrowth = 32 * 1024 * 1024;
static_assert(kLargeEntry + kMostGrowth < 0xffffffffLL - 16 * 1024 * 1024);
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

    void endFile()
    {
        report(100, false);
        m_fileDone = 0; // a file left out before it starts counts from nothing
    }

    // A file left out: its bytes count as done, without an event.
    void skipFile(qint64 listedSize)
    {
        m_done += std::max<qint64>(0, listedSize - m_fileDone);
        m_fileDone = 0;
    }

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

// What is known of a file from its opening until its entry is written.
struct Source
{
    int item = 0;
    ZipWriter::Entry entry;
    qint64 openedSize = 0;
    qint64 written = 0;
    quint32 crc = 0;
    bool begun = false;
    bool changed = false;
    std::optional<ArchivePacker::Problem::Kind> failure;
    QString reason;
};

} // namespace

ArchivePacker::ArchivePacker(ZipWriter &writer, OpenArchive openArchive, Progress progress)
    : m_writer(writer), m_openArchive(std::move(openArchive)), m_progress(std::move(progress))
{
}

std::vector<int> ArchivePacker::pack(const QByteArray &folder, const PackList &items)
{
    using Kind = Problem::Kind;
    const int count = int(items.size());
    qint64 totalBytes = 0;
    for (size_t i = 0; i < items.size(); ++i)
        totalBytes += items.fileSize(i);
    ProgressMeter meter(m_progress, totalBytes);
    // Files read and not yet written, oldest first.
    std::deque<Source> inFlight;
    std::vector<int> ended;
    ended.reserve(items.size());
    m_writer.expectEntries(items.size());

    // Reading, ahead of the writing. Blocks are filled to the brim: a file may
    // start in one block and go on in the next.
    int reading = 0;
    SourceFile file;
    qint64 readSoFar = 0;
    qint64 readLimit = 0;
    bool readingStopped = count == 0;
    bool interrupted = false;

    // Fills `block` with pieces of the next files; false when all is read.
    const auto fill = [&](BlockDeflater::Block &block) {
        // Exactly one block's room: growing piece by piece would double it.
        if (block.input.capacity() < BlockDeflater::kBlockSize)
            block.input.reserve(BlockDeflater::kBlockSize);
        while (!readingStopped && block.pieces.size() < kMostPiecesPerBlock) {
            if (StopRequest::pending()) {
                interrupted = readingStopped = true;
                file.close();
                break;
            }
            const qsizetype room = BlockDeflater::kBlockSize - block.input.size();
            if (room <= 0)
                break;
            BlockDeflater::Piece piece;
            piece.tag = reading;
            const auto nextFile = [&] {
                file.close();
                readingStopped = ++reading == count;
            };
            // Reported in its turn, after the files before it are written.
            const auto leaveOut = [&](Source &source, Kind kind, const QString &reason) {
                source.failure = kind;
                source.reason = reason;
                piece.skip = true;
                block.pieces.push_back(piece);
                nextFile();
            };
            if (!file.isOpen()) {
                Source &source = inFlight.emplace_back();
                source.item = reading;
                const SourceFile::Opening opening = file.open(folder + items.fileName(size_t(reading)).toByteArray());
                if (opening == SourceFile::Opening::NotRegular) {
                    leaveOut(source, Kind::NotRegular, QString());
                    continue;
                }
                if (opening == SourceFile::Opening::Failed) {
                    leaveOut(source, Kind::CannotOpen, file.errorString());
                    continue;
                }
                source.entry.name = items.entryName(size_t(reading)).toByteArray();
                source.entry.modified = file.modified();
                source.entry.permissions = file.permissions();
                source.openedSize = file.openedStatus().size;
                source.entry.large = source.openedSize >= kLargeEntry;
                readSoFar = 0;
                readLimit = source.openedSize + kMostGrowth;
                piece.first = true;
            }
            Source &source = inFlight.back();
            const qsizetype want = std::min<qint64>(room, readLimit - readSoFar);
            piece.inputOffset = block.input.size();
            block.input.resize(piece.inputOffset + want);
            const qint64 got = file.read(block.input.data() + piece.inputOffset, want);
            block.input.resize(piece.inputOffset + std::max<qint64>(got, 0));
            if (got < 0) {
                leaveOut(source, Kind::CannotRead, file.errorString());
                continue;
            }
            readSoFar += got;
            piece.inputSize = got;
            // A short read is the end of the file; one that fills the block goes on
            // in the next, even if only with an empty piece that ends it.
            piece.last = got < want || readSoFar == readLimit;
            block.pieces.push_back(piece);
            if (piece.last) {
                // Kept as read; whoever relies on the archive is told.
                SourceFile::Status now;
                if (readSoFar == readLimit || !file.currentStatus(now) ||
                    now != file.openedStatus())
                    source.changed = true;
                nextFile();
            }
        }
        return !block.pieces.empty();
    };

    // Writes one piece in the archive; false stops the packing.
    const auto write = [&](const BlockDeflater::Block &block, const BlockDeflater::Piece &piece) {
        if (StopRequest::pending()) {
            m_stop = Stop::Interrupted;
            return false;
        }
        Source &source = inFlight.front();
        Q_ASSERT(source.item == piece.tag);
        const auto item = size_t(source.item);
        if (source.failure) {
            // What was read of it before the failure may still wait in blocks
            // ahead of the piece that tells it: dropped, as the whole file is.
            if (!piece.skip)
                return true;
            if (source.begun && !m_writer.abandonEntry()) {
                m_stop = Stop::WriterFailed;
                return false;
            }
            meter.skipFile(items.fileSize(item));
            m_problems.append({*source.failure, source.item, source.reason});
            inFlight.pop_front();
            return true;
        }
        if (block.failed) {
            m_stop = Stop::DeflateFailed;
            m_stopItem = source.item;
            return false;
        }
        if (piece.first) {
            if (!m_writer.isOpen() && !m_openArchive()) {
                m_stop = Stop::WriterFailed;
                return false;
            }
            meter.startFile(SourceFiles::nameText(items.entryName(item)), source.openedSize);
            if (!m_writer.beginEntry(source.entry)) {
                m_stop = Stop::WriterFailed;
                return false;
            }
            source.begun = true;
        }
        if (!m_writer.write(block.output.constData() + piece.outputOffset, piece.outputSize)) {
            m_stop = Stop::WriterFailed;
            return false;
        }
        source.crc = quint32(crc32_combine(source.crc, piece.crc, z_off_t(piece.inputSize)));
        source.written += piece.inputSize;
        meter.advance(piece.inputSize);
        if (piece.last) {
            if (!m_writer.endEntry(quint64(source.written), source.crc)) {
                m_stop = Stop::WriterFailed;
                return false;
            }
            meter.endFile();
            if (source.changed)
                m_problems.append({Kind::Changed, source.item, QString()});
            ended.push_back(source.item);
            inFlight.pop_front();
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
    if (m_stop == Stop::None && interrupted)
        m_stop = Stop::Interrupted;
    return ended;
}
