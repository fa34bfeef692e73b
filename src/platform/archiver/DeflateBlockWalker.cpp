/*
 * Walks a raw deflate stream block by block without producing output. walk reads each 3-bit header
 * and hands the block to storedBlock, or to fixedCodes or dynamicCodes followed by symbols; each
 * step advances the shared bit position m_pos, which is checked against m_limit. build turns a set
 * of code lengths into a Code whose 1024-entry table answers codes of up to 10 bits in one lookup,
 * and decodeLong handles longer codes. Each entry adds a symbol's extra bits to its bit count, so
 * symbols skips a length or distance in one step and never reads the extra values themselves.
 */
#include "DeflateBlockWalker.h"

#include <QtEndian>

#include <algorithm>

namespace {

// Kinds sit in bits 5–6 of an entry; for a distance code, Literal marks a valid distance, which
// symbols checks.
enum Kind : quint8 { Literal = 0, Length = 1, EndOfBlock = 2, Invalid = 3 };

// An entry holds its bit count in bits 0–4 (at most 15 code bits plus 13 extra bits, 28 in all),
// its kind in bits 5–6 and its symbol from bit 7 on.
constexpr int kKindShift = 5;
constexpr int kSymbolShift = 7;

quint32 kindOf(quint32 entry)
{
    return (entry >> kKindShift) & 3;
}

// Per-symbol extra-bit counts and kinds, indexed by symbol; `none` serves the code-length code,
// where every symbol is a Literal with no extra bits.
struct SymbolTables
{
    std::array<quint8, 288> none{};
    std::array<quint8, 288> lengthExtra{};
    std::array<quint8, 288> lengthKinds{};
    std::array<quint8, 288> distanceExtra{};
    std::array<quint8, 288> distanceKinds{};

    SymbolTables()
    {
        // Length symbols 265–284 take (s - 261) / 4 extra bits: 265 takes 1, 269 takes 2 and 284
        // takes 5, while 257–264 and 285 take none.
        for (int s = 265; s < 285; ++s)
            lengthExtra[s] = quint8((s - 261) / 4);
        lengthKinds[256] = EndOfBlock;
        // Symbols 286 and 287 appear only in the fixed code and are marked Invalid so that symbols
        // rejects them.
        for (int s = 257; s < 288; ++s)
            lengthKinds[s] = s <= 285 ? Length : Invalid;
        // Distance 4 takes 1 extra bit and 29 takes 13; distances 0–3 take none.
        for (int s = 4; s < 30; ++s)
            distanceExtra[s] = quint8((s - 2) / 2);
        // Distances 30 and 31 exist only in the fixed code; the kinds left at 0 (Literal) mark the
        // valid distances.
        for (int s = 30; s < 288; ++s)
            distanceKinds[s] = Invalid;
    }
};

const SymbolTables &symbolTables()
{
    // Built once on first use, as a function-local static.
    static const SymbolTables tables;
    return tables;
}

quint32 entryOf(int bits, quint8 kind, int symbol)
{
    return quint32(bits) | quint32(kind) << kKindShift | quint32(symbol) << kSymbolShift;
}

} // namespace

// Resets every field of the walk, so one walker can be reused. A header is read only while 3 bits
// remain. A reserved block type 3, a failing block or a block that reads past the last bit gives
// nothing.
std::optional<DeflateBlockWalker::Bounds> DeflateBlockWalker::walk(const uchar *data,
                                                                   qsizetype size)
{
    m_data = data;
    m_size = size;
    m_limit = quint64(size) * 8;
    m_pos = 0;
    for (;;) {
        // Kept so that the final block's first bit, its final flag, can be returned.
        const quint64 start = m_pos;
        if (m_pos + 3 > m_limit)
            return std::nullopt;
        const quint32 header = bits(3);
        const bool final = header & 1;
        bool ok = false;
        // The header's low bit is the final flag and the next two bits are the block type.
        switch (header >> 1) {
        case 0:
            ok = storedBlock();
            break;
        case 1:
            ok = fixedCodes() && symbols();
            break;
        case 2:
            ok = dynamicCodes() && symbols();
            break;
        default:
            break;
        }
        // Readers may run past m_limit by taking the zeros that peek and the register supply past
        // the end; this check turns such an overrun into failure.
        if (!ok || m_pos > m_limit)
            return std::nullopt;
        if (final)
            return Bounds{start, m_pos};
    }
}

// Takes `count` bits, lowest first; callers here take at most 16 and compare m_pos with m_limit
// themselves, before or after.
quint32 DeflateBlockWalker::bits(int count)
{
    const auto value = quint32(peek(m_pos) & ((quint64(1) << count) - 1));
    m_pos += count;
    return value;
}

// Counts codes per length, rejects an over-subscribed set but accepts an incomplete one, sorts the
// symbols into canonical order and fills the fast table. Slots matching no code of up to
// kTableBits bits stay 0, which decode treats as not found.
bool DeflateBlockWalker::build(Code &code, const quint8 *lengths, int count, const quint8 *extra,
                               const quint8 *kinds)
{
    code.extra = extra;
    code.kinds = kinds;
    code.counts.fill(0);
    for (int i = 0; i < count; ++i)
        ++code.counts[lengths[i]];
    // Symbols of length 0 have no code, so they must not be counted as codes of any length.
    code.counts[0] = 0;
    std::array<quint16, kMaxCodeBits + 2> offsets{};
    // left is how many codes of the current length are still free: lengths {1, 2, 2} give 2 - 1 =
    // 1, then 2 - 2 = 0, a complete code; a third length-2 code would make it -1.
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - code.counts[len];
        if (left < 0)
            return false; // more codes than there is room for
        // offsets[len] becomes where the symbols of length len start in sorted, so symbols of one
        // length stay in symbol order.
        offsets[len + 1] = offsets[len] + code.counts[len];
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol])
            code.sorted[offsets[lengths[symbol]]++] = quint16(symbol);
    }
    code.table.fill(0);
    int next = 0;
    int index = 0;
    // next is the canonical code: it increments within a length and doubles when the length grows.
    // Only codes of up to kTableBits bits enter the table.
    for (int len = 1; len <= kTableBits; ++len, next <<= 1) {
        for (int i = 0; i < code.counts[len]; ++i, ++index, ++next) {
            const int symbol = code.sorted[index];
            // Codes are read from the lowest bit up: the table is indexed reversed.
            int reversed = 0;
            for (int b = 0, c = next; b < len; ++b, c >>= 1)
                reversed = (reversed << 1) | (c & 1);
            const quint32 entry = entryOf(len + extra[symbol], kinds[symbol], symbol);
            // A code of len bits fills every slot whose low len bits match it: a 3-bit code
            // reversed to 3 fills slots 3, 11, 19 and so on, 128 slots in all.
            for (int at = reversed; at < (1 << kTableBits); at += 1 << len)
                code.table[at] = entry;
        }
    }
    return true;
}

// Reached only when the table slot is empty, either because the code is longer than kTableBits
// bits or because the bits match no code. It returns 0 bits when no length up to 15 matches, and
// callers then fail.
quint32 DeflateBlockWalker::decodeLong(const Code &code, quint64 word)
{
    // Read bit by bit, as the canonical construction assigns the codes.
    int first = 0;
    int index = 0;
    int value = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len, word >>= 1) {
        value |= int(word & 1);
        const int count = code.counts[len];
        // first is the first code of this length and index the place of its first symbol in
        // sorted; a value below first + count is one of this length's codes.
        if (value - count < first) {
            const int symbol = code.sorted[index + (value - first)];
            return entryOf(len + code.extra[symbol], code.kinds[symbol], symbol);
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return 0;
}

bool DeflateBlockWalker::storedBlock()
{
    // Stored data starts on a byte boundary, so bit 19 rounds up to 24.
    m_pos = (m_pos + 7) & ~quint64(7);
    if (m_pos + 32 > m_limit)
        return false;
    const quint32 len = bits(16);
    const quint32 nlen = bits(16);
    // NLEN must be the ones' complement of LEN.
    if ((len ^ 0xffff) != nlen)
        return false;
    // The data is skipped unread; walk fails any LEN that runs past the input.
    m_pos += quint64(len) * 8;
    return true;
}

bool DeflateBlockWalker::fixedCodes()
{
    // The fixed lengths are 288 literal/length lengths followed by 32 distance lengths of 5 bits
    // each.
    std::array<quint8, 288 + 32> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
    std::fill(lengths.begin() + 288, lengths.end(), 5);
    const SymbolTables &t = symbolTables();
    return build(m_literals, lengths.data(), 288, t.lengthExtra.data(), t.lengthKinds.data()) &&
           build(m_distances, lengths.data() + 288, 32, t.distanceExtra.data(),
                 t.distanceKinds.data());
}

bool DeflateBlockWalker::dynamicCodes()
{
    static constexpr quint8 kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
    // The header takes 14 bits: 5 for the literal count, 5 for the distance count and 4 for the
    // code-length count.
    if (m_pos + 14 > m_limit)
        return false;
    const int literals = int(bits(5)) + 257;
    const int distances = int(bits(5)) + 1;
    const int codes = int(bits(4)) + 4;
    // 257–286 literal/length codes and 1–30 distance codes are allowed, although 5 bits could name
    // up to 288 and 32.
    if (literals > 286 || distances > 30)
        return false;
    std::array<quint8, 19> codeLengths{};
    // Code-length code lengths come in kOrder's order; any that are not sent stay 0.
    for (int i = 0; i < codes; ++i)
        codeLengths[kOrder[i]] = quint8(bits(3));
    const SymbolTables &t = symbolTables();
    Code &lengthCode = m_distances; // free until the distance code is built
    if (!build(lengthCode, codeLengths.data(), 19, t.none.data(), t.none.data()))
        return false;
    std::array<quint8, 286 + 30> lengths{};
    // Literal/length and distance lengths are decoded as one sequence, so a repeat may cross from
    // one to the other.
    const int wanted = literals + distances;
    int n = 0;
    while (n < wanted) {
        if (m_pos > m_limit)
            return false;
        const quint32 entry = decode(lengthCode, peek(m_pos));
        // Zero bits means the bits match no code-length code; this also happens when every code
        // length is 0.
        if ((entry & kBitsMask) == 0)
            return false;
        m_pos += entry & kBitsMask;
        const int symbol = int(entry >> kSymbolShift);
        // Symbols 0–15 are lengths. Symbol 16 repeats the previous length 3–6 times, 17 writes
        // 3–10 zeros and 18 writes 11–138 zeros.
        if (symbol < 16) {
            lengths[n++] = quint8(symbol);
            continue;
        }
        int repeat = 0;
        quint8 value = 0;
        if (symbol == 16) {
            // Before the first length there is nothing to repeat.
            if (n == 0)
                return false;
            value = lengths[n - 1];
            repeat = 3 + int(bits(2));
        } else if (symbol == 17) {
            repeat = 3 + int(bits(3));
        } else {
            repeat = 11 + int(bits(7));
        }
        // A repeat may end exactly at wanted but not past it.
        if (n + repeat > wanted)
            return false;
        std::fill_n(lengths.begin() + n, repeat, value);
        n += repeat;
    }
    // Without a code for end-of-block, symbol 256, no block could end.
    if (m_pos > m_limit || lengths[256] == 0)
        return false;
    return build(m_literals, lengths.data(), literals, t.lengthExtra.data(),
                 t.lengthKinds.data()) &&
           build(m_distances, lengths.data() + literals, distances, t.distanceExtra.data(),
                 t.distanceKinds.data());
}

// Decodes literal/length and distance codes until end-of-block. A local register makes each symbol
// one table lookup and a shift, and m_pos is written back only at the end.
bool DeflateBlockWalker::symbols()
{
    // The bits in a register, refilled to at least 56 before each symbol: a
    // literal takes at most 15 bits, a length with its extra bits 20 and a
    // distance 28.
    auto at = qsizetype(m_pos >> 3); // the next byte to take in
    quint64 buffer = 0;
    int count = 0;
    const auto refill = [&] {
        if (m_size - at >= 8) [[likely]] {
            // Bits above `count` are either the next bits or zeros: OR-ing
            // the next bits in keeps them right.
            buffer |= qFromLittleEndian<quint64>(m_data + at) << count;
            // Only whole bytes go in: with count 5, 7 bytes (56 bits) go in and count becomes 61.
            // For any count below 64, count | 56 equals count + 8 * bytes, so count ends at 56–63.
            at += (63 - count) >> 3;
            count |= 56;
        } else {
            // Near the end, bytes go in one at a time, with zeros past m_size, so at may pass
            // m_size; count ends at 57–64.
            while (count <= 56) {
                buffer |= quint64(at < m_size ? m_data[at] : 0) << count;
                ++at;
                count += 8;
            }
        }
    };
    const auto consume = [&](quint32 bits) {
        buffer >>= bits;
        count -= int(bits);
    };
    refill();
    // The low bits of the starting byte were already used by earlier reads.
    consume(quint32(m_pos & 7));
    constexpr quint64 kIndexMask = (1u << kTableBits) - 1;
    for (;;) {
        // At most 8 bytes of zero padding may be taken in, since a run of zero bits may keep
        // decoding to symbols.
        if (at > m_size + 8)
            return false; // far past the end: no end-of-block in sight
        refill();
        const quint32 entry = decode(m_literals, buffer);
        const quint32 used = entry & kBitsMask;
        const quint32 kind = kindOf(entry);
        // A zero entry also has kind 0, so a nonzero bit count is what tells a real literal apart
        // from it.
        if (kind == Literal && used) {
            consume(used);
            // A second literal is tried from the table alone, without a refill: two literals take
            // at most 30 of the 56 or more bits available.
            const quint32 second = m_literals.table[buffer & kIndexMask];
            if (kindOf(second) == Literal && (second & kBitsMask))
                consume(second & kBitsMask);
            continue;
        }
        if (kind == EndOfBlock) {
            consume(used);
            // at counts the bytes taken into the register and count the bits still unused there:
            // with at 10 and count 61, the next bit is bit 19.
            m_pos = quint64(at) * 8 - quint64(count);
            return true;
        }
        if (kind != Length || used == 0)
            return false;
        consume(used);
        const quint32 distance = decode(m_distances, buffer);
        // Distance kinds are Literal only for symbols 0–29, so the fixed code's 30 and 31 fail
        // here.
        if ((distance & kBitsMask) == 0 || kindOf(distance) != Literal)
            return false;
        // A length and a distance with their extra bits take at most 48 bits, within the 56 that
        // each refill provides.
        consume(distance & kBitsMask);
    }
}
