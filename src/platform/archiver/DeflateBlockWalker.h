#pragma once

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

    quint64 peek(quint64 at) const;
    quint32 bits(int count);
    static bool build(Code &code, const quint8 *lengths, int count, const quint8 *extra,
                      const quint8 *kinds);
    static quint32 decode(const Code &code, quint64 word);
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
