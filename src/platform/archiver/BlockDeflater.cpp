#include "BlockDeflater.h"

#include <QThread>

#include <zlib.h>

#include <algorithm>

namespace {

// One worker's deflate state, set up once and reset for every block.
class Deflate
{
public:
    Deflate()
    {
        m_ok = deflateInit2(&m_stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflate()
    {
        if (m_ok)
            deflateEnd(&m_stream);
    }
    Deflate(const Deflate &) = delete;
    Deflate &operator=(const Deflate &) = delete;

    void run(BlockDeflater::Block &block)
    {
        // Room for the worst case of every piece and a sync flush's empty block.
        qsizetype room = 0;
        for (const BlockDeflater::Piece &piece : block.pieces)
            room += qsizetype(deflateBound(&m_stream, uLong(piece.inputSize))) + 64;
        if (block.output.size() < room)
            block.output.resize(room);
        qsizetype used = 0;
        block.failed = !m_ok;
        for (BlockDeflater::Piece &piece : block.pieces) {
            if (block.failed)
                return;
            piece.outputOffset = used;
            piece.outputSize = 0;
            if (!piece.skip)
                block.failed = !deflatePiece(block, piece);
            used += piece.outputSize;
        }
    }

private:
    bool deflatePiece(BlockDeflater::Block &block, BlockDeflater::Piece &piece)
    {
        const auto *input =
            reinterpret_cast<const Bytef *>(block.input.constData()) + piece.inputOffset;
        const auto inputSize = uInt(piece.inputSize);
        piece.crc = quint32(crc32(0, input, inputSize));
        if (deflateReset(&m_stream) != Z_OK)
            return false;
        if (!piece.dictionary.isEmpty() &&
            deflateSetDictionary(&m_stream,
                                 reinterpret_cast<const Bytef *>(piece.dictionary.constData()),
                                 uInt(piece.dictionary.size())) != Z_OK)
            return false;
        m_stream.next_in = const_cast<Bytef *>(input);
        m_stream.avail_in = inputSize;
        const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            const qsizetype at = piece.outputOffset + piece.outputSize;
            m_stream.next_out = reinterpret_cast<Bytef *>(block.output.data()) + at;
            m_stream.avail_out = uInt(block.output.size() - at);
            const int rc = deflate(&m_stream, flush);
            piece.outputSize = block.output.size() - m_stream.avail_out - piece.outputOffset;
            const bool done = piece.last
                                  ? rc == Z_STREAM_END
                                  : rc == Z_OK && m_stream.avail_out > 0 && m_stream.avail_in == 0;
            if (done)
                return true;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            block.output.resize(block.output.size() * 2);
        }
    }

    z_stream m_stream{};
    bool m_ok = false;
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
