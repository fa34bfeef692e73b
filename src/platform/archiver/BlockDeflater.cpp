#include "BlockDeflater.h"

#include "DeflateBlockWalker.h"

#include <QThread>

#include <libdeflate.h>

#include <algorithm>

namespace {

constexpr int kLevel = 6;
// An empty final block with the fixed codes: a stream with nothing in it.
constexpr uchar kEmptyStream[] = {0x03, 0x00};
// What follows a joinable piece: an empty stored block's length and its complement.
constexpr uchar kStoredEmpty[] = {0x00, 0x00, 0xff, 0xff};
// Room a joinable piece needs past its stream: a byte for the stored block's
// three header bits, and the four above.
constexpr qsizetype kJoinRoom = 1 + sizeof(kStoredEmpty);

// One worker's compressor, set up once.
class Deflate
{
public:
    Deflate() : m_compressor(libdeflate_alloc_compressor(kLevel)) {}
    ~Deflate() { libdeflate_free_compressor(m_compressor); }
    Deflate(const Deflate &) = delete;
    Deflate &operator=(const Deflate &) = delete;

    void run(BlockDeflater::Block &block)
    {
        block.failed = m_compressor == nullptr;
        if (block.failed)
            return;
        // Room for the worst case of every piece.
        qsizetype room = 0;
        for (const BlockDeflater::Piece &piece : block.pieces)
            room += bound(piece) + kJoinRoom;
        if (block.output.size() < room)
            block.output.resize(room);
        qsizetype used = 0;
        for (BlockDeflater::Piece &piece : block.pieces) {
            piece.outputOffset = used;
            piece.outputSize = 0;
            if (!piece.skip && !deflatePiece(block, piece)) {
                block.failed = true;
                return;
            }
            used += piece.outputSize;
        }
    }

private:
    qsizetype bound(const BlockDeflater::Piece &piece) const
    {
        return qsizetype(libdeflate_deflate_compress_bound(m_compressor, size_t(piece.inputSize)));
    }

    bool deflatePiece(BlockDeflater::Block &block, BlockDeflater::Piece &piece)
    {
        const auto *input =
            reinterpret_cast<const uchar *>(block.input.constData()) + piece.inputOffset;
        auto *output = reinterpret_cast<uchar *>(block.output.data()) + piece.outputOffset;
        piece.crc = quint32(libdeflate_crc32(0, input, size_t(piece.inputSize)));
        if (piece.inputSize == 0) {
            // A file's stream may not end without a final block; a piece that
            // adds nothing to a stream needs no bytes.
            if (piece.last) {
                std::copy(std::begin(kEmptyStream), std::end(kEmptyStream), output);
                piece.outputSize = sizeof(kEmptyStream);
            }
            return true;
        }
        const size_t size = libdeflate_deflate_compress(
            m_compressor, input, size_t(piece.inputSize), output, size_t(bound(piece)));
        if (size == 0)
            return false;
        piece.outputSize = qsizetype(size);
        return piece.last || makeJoinable(output, piece.outputSize);
    }

    // Clears the final mark of the stream in `output` and ends it with an empty
    // stored block, which pads to a byte boundary: the next piece's stream then
    // follows as it is.
    bool makeJoinable(uchar *output, qsizetype &size)
    {
        const std::optional<DeflateBlockWalker::Bounds> bounds = m_walker.walk(output, size);
        if (!bounds)
            return false;
        output[bounds->finalBlock / 8] &= uchar(~(1u << (bounds->finalBlock % 8)));
        // The stored block's header: three zero bits (not final, stored), then
        // zeros up to the byte boundary.
        const quint64 end = bounds->end;
        if (end % 8)
            output[end / 8] &= uchar((1u << (end % 8)) - 1);
        const auto headerEnd = qsizetype((end + 3 + 7) / 8);
        std::fill(output + end / 8 + (end % 8 ? 1 : 0), output + headerEnd, uchar(0));
        std::copy(std::begin(kStoredEmpty), std::end(kStoredEmpty), output + headerEnd);
        size = headerEnd + qsizetype(sizeof(kStoredEmpty));
        return true;
    }

    libdeflate_compressor *m_compressor;
    DeflateBlockWalker m_walker;
};

} // namespace

BlockDeflater::BlockDeflater(int workers, int blocks)
{
    for (int i = 0; i < blocks; ++i) {
        m_blocks.push_back(std::make_unique<Block>());
        m_free.push_back(m_blocks.back().get());
    }
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

BlockDeflater::~BlockDeflater()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_workAvailable.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

BlockDeflater::Block *BlockDeflater::freeBlock()
{
    if (m_free.empty())
        return nullptr;
    Block *block = m_free.back();
    m_free.pop_back();
    block->input.resize(0);
    block->pieces.clear();
    block->failed = false;
    block->ready = false;
    return block;
}

void BlockDeflater::submit(Block *block)
{
    m_order.push_back(block);
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(block);
    }
    m_workAvailable.notify_one();
}

BlockDeflater::Block *BlockDeflater::next()
{
    if (m_order.empty())
        return nullptr;
    Block *block = m_order.front();
    m_order.pop_front();
    std::unique_lock lock(m_mutex);
    m_blockReady.wait(lock, [block] { return block->ready; });
    return block;
}

void BlockDeflater::release(Block *block)
{
    m_free.push_back(block);
}

int BlockDeflater::defaultWorkers()
{
    // Past a point more threads only add memory: the writing is serial.
    constexpr int kMostWorkers = 16;
    return std::clamp(QThread::idealThreadCount(), 1, kMostWorkers);
}

void BlockDeflater::work()
{
    Deflate deflate;
    for (;;) {
        Block *block = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_workAvailable.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            block = m_queue.front();
            m_queue.pop_front();
        }
        deflate.run(*block);
        {
            std::lock_guard lock(m_mutex);
            block->ready = true;
        }
        m_blockReady.notify_all();
    }
}
