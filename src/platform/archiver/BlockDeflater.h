#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deflates blocks of data on worker threads with libdeflate, at level 6, and
// hands them back in the order they were submitted. A block holds pieces of one
// or more files, each deflated whole, on its own, into a complete raw deflate
// stream. A piece that does not finish its file is made joinable: its final
// block is marked not final and an empty stored block follows it, which ends it
// on a byte boundary; so the pieces of one file, written one after the other,
// make one ordinary raw deflate stream, which the file's last piece finishes.
// Small files share a block, which keeps the hand-overs between threads few.
//
// The caller takes a free block, fills it, submits it, and later takes it back
// with next(). A fixed number of blocks exists, which bounds the memory in use.
class BlockDeflater
{
public:
    // Input of a block, and of the pieces a large file is cut into. Larger
    // blocks pack a little smaller (under 0.2 % at 2 MiB) but cost memory per block
    // in flight, and a file's progress moves once a block.
    static constexpr qsizetype kBlockSize = 1024 * 1024;

    struct Piece
    {
        // Filled by the caller.
        int tag = 0;        // the caller's: which file
        bool first = false; // starts the file's stream
        bool last = false;  // finishes it
        bool skip = false;  // nothing to deflate: a mark for the caller
        qsizetype inputOffset = 0;
        qsizetype inputSize = 0;

        // Filled by the workers.
        qsizetype outputOffset = 0;
        qsizetype outputSize = 0;
        quint32 crc = 0;
    };

    struct Block
    {
        QByteArray input; // the pieces' input, one after the other
        std::vector<Piece> pieces;
        QByteArray output;
        bool failed = false;

    private:
        friend class BlockDeflater;
        bool ready = false;
    };

    // `workers` threads and `blocks` blocks in all.
    BlockDeflater(int workers, int blocks);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater &) = delete;
    BlockDeflater &operator=(const BlockDeflater &) = delete;

    // A block that is not in use, or nullptr when all are submitted.
    Block *freeBlock();
    void submit(Block *block);
    bool hasSubmitted() const { return !m_order.empty(); }
    // The oldest submitted block, once it is deflated.
    Block *next();
    // Gives a block taken with next() back for reuse.
    void release(Block *block);

    // Workers to use on this machine.
    static int defaultWorkers();

private:
    void work();

    std::vector<std::unique_ptr<Block>> m_blocks;
    std::vector<Block *> m_free;
    std::deque<Block *> m_order; // submitted, oldest first (caller's thread only)

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_blockReady;
    std::deque<Block *> m_queue; // waiting for a worker
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};
