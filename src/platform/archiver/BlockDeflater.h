#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deflates blocks of data on worker threads, at level 6, and hands them back in
// the order they were submitted. A block that continues a stream is primed with
// the 32 KiB of input before it and ends on a byte boundary with a sync flush, so
// the blocks of one file, written one after the other, make one ordinary raw
// deflate stream; the last block of a file finishes the stream.
//
// The caller takes a free block, fills it, submits it, and later takes it back
// with next(). A fixed number of blocks exists, which bounds the memory in use.
class BlockDeflater
{
public:
    static constexpr qsizetype kBlockSize = 1024 * 1024;
    static constexpr qsizetype kWindowSize = 32 * 1024;

    struct Block
    {
        // Filled by the caller.
        QByteArray input;         // its size is the block's size
        QByteArray dictionary;    // the input just before this block, empty at a stream's start
        bool last = false;        // finishes the stream
        bool passThrough = false; // not to be deflated (carries only the caller's tags)
        int tag = 0;
        bool first = false;

        // Filled by the workers.
        QByteArray output;
        qsizetype outputSize = 0;
        quint32 crc = 0;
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
