#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <array>
#include <optional>

// Walks the blocks of a raw deflate stream without producing its output, to
// find where its final block starts and where the stream ends. libdeflate says
// neither, and joining its streams needs both: the final block's first bit is
// cleared and an empty stored block is written after its last bit.
class DeflateBlockWalker
{
public:
    // Positions in bits from the first byte's lowest bit.
    struct Bounds
    {
        quint64 finalBlock = 0; // its first bit, the one that marks it final
        quint64 end = 0;        // just past the final block's end-of-block code
    };

    // Nothing when `data` is not one whole, valid stream.
    std::optional<Bounds> walk(const uchar *data, qsizetype size);

private:
    static constexpr int kMaxCodeBits = 15;
    static constexpr int kTableBits = 10;
    static constexpr int kMaxSymbols = 288;
    static constexpr quint32 kBitsMask = 31; // of an entry: the bits its symbol takes

    // A canonical Huffman code: a table for codes of up to kTableBits bits and,
    // for the rare longer codes, what the canonical construction needs.
    // Every entry holds the bits a symbol takes (its code and extra bits), its
    // kind and the symbol; 0 bits means "not in the table".
    struct Code
    {
        std::array<quint32, 1 << kTableBits> table;
        std::array<quint16, kMaxCodeBits + 1> counts;
        std::array<quint16, kMaxSymbols> sorted; // symbols in code order
        const quint8 *extra = nullptr;
        const quint8 *kinds = nullptr;
    };

    // At least 57 bits from `at` on, zeros past the end.
    quint64 peek(quint64 at) const
    {
        const qsizetype byte = qsizetype(at >> 3);
        quint64 word = 0;
        if (byte + 8 <= m_size) [[likely]] {
            word = qFromLittleEndian<quint64>(m_data + byte);
        } else {
            for (qsizetype i = byte; i < m_size; ++i)
                word |= quint64(m_data[i]) << (8 * (i - byte));
        }
        return word >> (at & 7);
    }
    quint32 bits(int count);
    static bool build(Code &code, const quint8 *lengths, int count, const quint8 *extra,
                      const quint8 *kinds);
    // The entry of the symbol whose code starts `word`; 0 bits if none does.
    static quint32 decode(const Code &code, quint64 word)
    {
        const quint32 entry = code.table[word & ((1u << kTableBits) - 1)];
        if (entry & kBitsMask) [[likely]]
            return entry;
        return decodeLong(code, word);
    }
    static quint32 decodeLong(const Code &code, quint64 word);
    bool storedBlock();
    bool fixedCodes();
    bool dynamicCodes();
    bool symbols();

    const uchar *m_data = nullptr;
    qsizetype m_size = 0;
    quint64 m_limit = 0;
    quint64 m_pos = 0;
    Code m_literals{};
    Code m_distances{};
};
