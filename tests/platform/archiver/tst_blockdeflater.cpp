/*
 * Checks the block deflater by cutting files into pieces the way the packer does, deflating them
 * with one or several workers, and joining each file's pieces back into one raw deflate stream.
 * zlib must inflate that stream to exactly the original bytes, and the CRC combined from the
 * pieces must match zlib's CRC of the whole file. The block walker is checked against zlib's own
 * stops at block boundaries in streams from libdeflate. It must also turn down cut and malformed
 * streams, and on garbage it must end without reading past the bytes. The data helpers give bytes
 * that pack well, bytes that do not pack, and the two in turns.
 */
#include "BlockDeflater.h"
#include "DeflateBlockWalker.h"
#include "RandomBytes.h"

#include <QRandomGenerator>
#include <QtTest>

#include <libdeflate.h>
#include <zlib.h>

namespace {

// Test sizes sit around this value (one less, exactly, one more) because the packer cuts input at
// this boundary.
constexpr qsizetype kBlock = BlockDeflater::kBlockSize;

// Appends lines until there are at least `size` bytes, then cuts to `size`. `seed` is only the
// first line number, so the same seed always gives the same text. With seed 0 the first line is
// "Registo 0;cliente 0;Vendas;0;Lisboa\r\n", since 0 * 7919 % 4093 and 0 * 37 % 1000 are both 0.
QByteArray textBytes(qsizetype size, int seed = 0)
{
    QByteArray bytes;
    for (int line = seed; bytes.size() < size; ++line)
        bytes += "Registo " + QByteArray::number(line) + ";cliente " +
                 QByteArray::number(line * 7919 % 4093) + ";Vendas;" +
                 QByteArray::number(line * 37 % 1000) + ";Lisboa\r\n";
    bytes.truncate(size);
    return bytes;
}

// Text, random stretches and zeros, in turns: libdeflate picks every kind of
// block for it.
QByteArray mixedBytes(qsizetype size)
{
    QByteArray bytes;
    for (int turn = 0; bytes.size() < size; ++turn) {
        // The modulo binds tighter than the addition, so parts run from 20000 to 109999 bytes.
        // Turn 0 gives 20000, turn 1 gives 27777, turn 2 gives 35554, and turn 12 wraps to 20000 +
        // 93324 % 90000 = 23324.
        const qsizetype part = 20000 + turn * 7777 % 90000;
        // The turns cycle text, random, zeros, with the random seed and text start taken from the
        // turn, so the result is the same on every run.
        switch (turn % 3) {
        case 0:
            bytes += textBytes(part, turn * 1000);
            break;
        case 1:
            bytes += randomBytes(part, quint32(turn));
            break;
        default:
            bytes += QByteArray(part, '\0');
        }
    }
    bytes.truncate(size);
    return bytes;
}

// The results of one deflateFiles run, indexed by each file's position in the input list.
struct Deflated
{
    QList<QByteArray> streams; // each file's pieces joined
    QList<quint32> crcs;       // combined from the pieces'
    QList<int> order;          // files as their last pieces came back
};

// Deflates `files` cut into pieces as the packer cuts them: blocks filled to
// the brim, a file that fills a block exactly ended by an empty piece.
Deflated deflateFiles(const QList<QByteArray> &files, int workers, int blocks)
{
    Deflated result;
    result.streams.resize(files.size());
    result.crcs.resize(files.size());
    int file = 0;
    qsizetype offset = 0;
    // Takes pieces from the current file and offset until the block holds kBlock bytes or the
    // files run out. A piece is `last` only when the rest of the file fits with room to spare. A
    // file that ends exactly at the brim stays open, and the next call gives it an empty piece,
    // which is last because 0 < room. An empty file gives one piece that is both first and last.
    // Returns false when nothing was added, which means every file is used up.
    const auto fill = [&](BlockDeflater::Block &block) {
        while (file < files.size() && block.input.size() < kBlock) {
            const qsizetype room = kBlock - block.input.size();
            const QByteArray &data = files.at(file);
            BlockDeflater::Piece piece;
            piece.tag = file;
            piece.first = offset == 0;
            piece.inputOffset = block.input.size();
            // Example: a file of kBlock + 1 bytes in an empty block takes kBlock bytes (not last).
            // Its second piece takes 1 byte from the next block, with room kBlock, so it is last.
            piece.inputSize = std::min(room, data.size() - offset);
            block.input += data.mid(offset, piece.inputSize);
            offset += piece.inputSize;
            piece.last = piece.inputSize < room;
            block.pieces.push_back(piece);
            if (piece.last) {
                ++file;
                offset = 0;
            }
        }
        return !block.pieces.empty();
    };

    // Built with the worker and block counts from the test row, so the same data is run both with
    // no concurrency and with workers racing.
    BlockDeflater deflater(workers, blocks);
    for (;;) {
        // Fills and submits every free block before waiting. A block that gets no piece is handed
        // back unsubmitted, and filling stops until a finished block is released.
        while (BlockDeflater::Block *block = deflater.freeBlock()) {
            if (!fill(*block)) {
                deflater.release(block);
                break;
            }
            deflater.submit(block);
        }
        // A null block ends the loop; the results are then complete.
        BlockDeflater::Block *block = deflater.next();
        if (!block)
            break;
        // A failed block only warns here; the inflate and CRC checks that follow are what fail the
        // test.
        if (block->failed)
            qWarning("a block failed");
        // Each piece's slice of the block's output goes onto its own file's stream. crc32_combine
        // folds the piece's CRC into the running one using the piece's input length. The running
        // value starts at 0 from resize, and combining 0 with a CRC yields that CRC unchanged.
        for (const BlockDeflater::Piece &piece : block->pieces) {
            result.streams[piece.tag] +=
                QByteArrayView(block->output).sliced(piece.outputOffset, piece.outputSize);
            result.crcs[piece.tag] =
                quint32(crc32_combine(result.crcs[piece.tag], piece.crc, z_off_t(piece.inputSize)));
            if (piece.last)
                result.order << piece.tag;
        }
        // Released only after its output was copied, since the block and its output are reused for
        // later input.
        deflater.release(block);
    }
    return result;
}

// zlib's reading of a raw stream, which must end exactly where `stream` does.
QByteArray inflated(const QByteArray &stream, QString *problem)
{
    // -MAX_WBITS asks zlib for a raw stream with no header or trailer, which matches what the
    // pieces join into.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        *problem = QStringLiteral("inflateInit2");
        return {};
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    QByteArray out;
    int rc = Z_OK;
    // Inflates through a 64 KiB buffer until zlib reports anything other than Z_OK, keeping
    // whatever each call produced.
    while (rc == Z_OK) {
        char chunk[65536];
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof(chunk) - z.avail_out));
        // Z_BUF_ERROR with no input left means the stream stopped before its final block. The
        // check after the loop turns this into a problem, because rc is not Z_STREAM_END.
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    // Bytes left after Z_STREAM_END are reported too, so a stream with trailing data fails just
    // like one that is cut short.
    if (rc != Z_STREAM_END)
        *problem = QStringLiteral("zlib stopped with %1 (%2) after %3 of %4 bytes")
                       .arg(rc)
                       .arg(QString::fromLatin1(z.msg ? z.msg : ""))
                       .arg(z.total_in)
                       .arg(stream.size());
    else if (z.avail_in != 0)
        *problem = QStringLiteral("the stream ended %1 bytes early").arg(z.avail_in);
    inflateEnd(&z);
    return out;
}

// One-shot libdeflate compression into a raw stream, sized by the compressor's bound and then
// shrunk to the length it returns. A return of 0 leaves the buffer empty, which the walker test
// checks for.
QByteArray libdeflated(const QByteArray &data, int level)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
    QByteArray out(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(data.size()))),
                   Qt::Uninitialized);
    out.resize(qsizetype(libdeflate_deflate_compress(
        compressor, data.constData(), size_t(data.size()), out.data(), size_t(out.size()))));
    libdeflate_free_compressor(compressor);
    return out;
}

} // namespace

class TestBlockDeflater : public QObject
{
    Q_OBJECT

private slots:
    void joinedStreamsInflate_data();
    void joinedStreamsInflate();
    void smallFilesShareBlocksInOrder();
    void walkerFindsTheFinalBlock_data();
    void walkerFindsTheFinalBlock();
    void walkerRefusesBrokenStreams();
};

void TestBlockDeflater::joinedStreamsInflate_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("a block less one") << textBytes(kBlock - 1);
    QTest::newRow("a block") << textBytes(kBlock);
    QTest::newRow("a block and one") << textBytes(kBlock + 1);
    QTest::newRow("several blocks") << textBytes(4 * kBlock + 4321);
    QTest::newRow("random, a block") << randomBytes(kBlock, 1);
    QTest::newRow("random, several blocks and one") << randomBytes(3 * kBlock + 1, 2);
    QTest::newRow("zeros, a block") << QByteArray(kBlock, '\0');
    QTest::newRow("zeros, several blocks") << QByteArray(3 * kBlock + 99, '\0');
    QTest::newRow("mixed, several blocks") << mixedBytes(5 * kBlock + 17);
}

void TestBlockDeflater::joinedStreamsInflate()
{
    QFETCH(QByteArray, data);
    // One worker and one block, then workers racing over several.
    for (const auto &[workers, blocks] : {std::pair{1, 1}, std::pair{3, 5}}) {
        // Only one file, so its stream and CRC are at index 0.
        const Deflated deflated = deflateFiles({data}, workers, blocks);
        QString problem;
        const QByteArray back = inflated(deflated.streams.at(0), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(back.size(), data.size());
        QVERIFY(back == data);
        // The CRC built from the pieces must equal zlib's CRC of the whole input, including 0 for
        // the empty row.
        QCOMPARE(deflated.crcs.at(0),
                 quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()),
                               uInt(data.size()))));
    }
}

void TestBlockDeflater::smallFilesShareBlocksInOrder()
{
    // Files of every small size, a large one between them: each is its own
    // stream, and they come back in the order they went in.
    QList<QByteArray> files;
    // Sizes are i * 977 % 70000, which is always under 70000, so many files share a block: i = 0
    // is empty, i = 1 is 977 bytes, and i = 72 wraps to 344. File 150 spans more than two blocks.
    // Other files are text when i % 3 is nonzero and random bytes otherwise.
    for (int i = 0; i < 300; ++i) {
        const qsizetype size = i * 977 % 70000;
        files << (i == 150 ? mixedBytes(2 * kBlock + 5)
                  : i % 3  ? textBytes(size, i)
                           : randomBytes(size, quint32(i)));
    }
    // Two workers and four blocks: blocks can finish out of order, yet the order of files must
    // still come out 0 to 299.
    const Deflated deflated = deflateFiles(files, 2, 4);
    QList<int> expectedOrder;
    for (int i = 0; i < files.size(); ++i) {
        expectedOrder << i;
        QString problem;
        const QByteArray back = inflated(deflated.streams.at(i), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("file %1: %2").arg(i).arg(problem)));
        QVERIFY2(back == files.at(i), qPrintable(QString::number(i)));
    }
    QCOMPARE(deflated.order, expectedOrder);
}

void TestBlockDeflater::walkerFindsTheFinalBlock_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("level");
    QTest::newRow("one byte, fixed codes") << QByteArray("a") << 6;
    QTest::newRow("short text") << textBytes(300) << 6;
    QTest::newRow("text") << textBytes(kBlock) << 6;
    QTest::newRow("random: stored blocks") << randomBytes(200000, 3) << 6;
    QTest::newRow("zeros") << QByteArray(kBlock, '\0') << 6;
    QTest::newRow("mixed") << mixedBytes(kBlock) << 6;
    QTest::newRow("mixed, level 1") << mixedBytes(kBlock) << 1;
    QTest::newRow("mixed, level 12") << mixedBytes(300000) << 12;
    QTest::newRow("stored only") << textBytes(150000) << 0;
}

void TestBlockDeflater::walkerFindsTheFinalBlock()
{
    QFETCH(QByteArray, data);
    QFETCH(int, level);
    // Level 0 gives stored blocks only, level 12 is libdeflate's slowest, and random data makes
    // the compressor choose stored blocks.
    const QByteArray stream = libdeflated(data, level);
    QVERIFY(!stream.isEmpty());

    // zlib stops at every block boundary: the last one before the end is where
    // the final block starts.
    z_stream z{};
    QCOMPARE(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    QByteArray scratch(65536, Qt::Uninitialized);
    quint64 finalBlock = 0;
    quint64 end = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(scratch.data());
        z.avail_out = uInt(scratch.size());
        // Z_BLOCK makes inflate return at each block boundary and once before the first block
        // header.
        const int rc = inflate(&z, Z_BLOCK);
        if (rc == Z_STREAM_END)
            break;
        QCOMPARE(rc, Z_OK);
        // The bit position is bytes consumed times 8, minus the unused bits in the last byte,
        // which zlib reports in the low three bits of data_type.
        const quint64 at = quint64(z.total_in) * 8 - (z.data_type & 7);
        // Bit 128 marks a boundary and bit 64 marks that the final block has begun. A boundary
        // without 64 may be the start of the final block, and the last such boundary wins because
        // finalBlock is overwritten each time. With a single block, that is the stop at bit 0. A
        // boundary with both bits set is the end of the final block.
        if ((z.data_type & 128) && !(z.data_type & 64))
            finalBlock = at;
        else if (z.data_type & 128)
            end = at;
    }
    inflateEnd(&z);

    DeflateBlockWalker walker;
    const auto bounds =
        walker.walk(reinterpret_cast<const uchar *>(stream.constData()), stream.size());
    QVERIFY(bounds);
    // The walker's bounds are compared in bits, the same unit as the positions worked out from
    // zlib.
    QCOMPARE(bounds->finalBlock, finalBlock);
    QCOMPARE(bounds->end, end);
}

void TestBlockDeflater::walkerRefusesBrokenStreams()
{
    const QByteArray stream = libdeflated(mixedBytes(300000), 6);
    DeflateBlockWalker walker;
    const auto walk = [&](const QByteArray &bytes) {
        return walker.walk(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
    };
    QVERIFY(walk(stream));
    // An empty buffer holds no block header, so there is nothing to walk.
    QVERIFY(!walk(QByteArray()));
    // Cut short anywhere: no final block to find.
    for (qsizetype cut : {qsizetype(1), qsizetype(2), stream.size() / 3, stream.size() - 1})
        QVERIFY2(!walk(stream.first(cut)), qPrintable(QString::number(cut)));
    // Block type 3 does not exist.
    QVERIFY(!walk(QByteArray("\x07\x00", 2)));
    // A stored block whose length and complement disagree.
    QVERIFY(!walk(QByteArray("\x01\x05\x00\xfa\xfe"
                             "abcde",
                             10)));
    // The same stored block with its complement right (0xfffa, stored little-endian as fa ff) is
    // accepted, so the refusal above is due to the complement alone.
    QVERIFY(walk(QByteArray("\x01\x05\x00\xfa\xff"
                            "abcde",
                            10)));
    // Garbage, and streams with bits flipped: whatever the answer, the walk
    // ends and stays inside the bytes (run under valgrind to see the latter).
    for (quint32 seed = 0; seed < 300; ++seed) {
        // The results are ignored. Garbage is at most 96 * 13 = 1248 bytes, and each damaged copy
        // has one bit flipped at seed * 7919 modulo the length.
        walk(randomBytes(seed % 97 * 13, seed));
        QByteArray damaged = stream;
        damaged[qsizetype(seed * 7919) % damaged.size()] ^= char(1 << (seed % 8));
        walk(damaged);
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBlockDeflater)
#include "tst_blockdeflater.moc"
