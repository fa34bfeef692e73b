/*
 * Implements the steps the scrambler classes chain together. Text becomes a vector of Windows-1252
 * codes, and the runtime generator is seeded from the key. The codes are then shuffled by swap
 * passes, masked by an XOR pass drawing from that generator, and packed into printable characters.
 * Undoing the XOR pass therefore needs the same seeding just before it. The numeric helpers read
 * and round numbers, throwing ScramblerError::overflow() where a result leaves its integer range.
 */
#include "ScramblerSteps.h"

#include "RuntimeRandom.h"
#include "ScramblerError.h"
#include "Windows1252.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

#include <QLocale>

namespace ScramblerSteps {

int toCode(QChar ch)
{
    // A character outside Windows-1252 ends the whole call with an exception rather than a
    // substitute byte.
    const std::optional<unsigned char> code = Windows1252::toCode(ch);
    if (!code)
        throw ScramblerError::unmappableCharacter(ch);
    return *code;
}

QChar toChar(int code)
{
    if (code < 0 || code > 255)
        throw ScramblerError::invalidArgument();
    return Windows1252::toChar(static_cast<unsigned char>(code));
}

Codes toCodes(QStringView text)
{
    Codes codes;
    codes.reserve(text.size());
    for (QChar ch : text)
        codes.push_back(toCode(ch));
    return codes;
}

QString fromCodes(Codes::const_iterator begin, Codes::const_iterator end)
{
    QString text;
    text.reserve(end - begin);
    for (auto it = begin; it != end; ++it)
        text.append(toChar(*it));
    return text;
}

QString fromCodes(const Codes &codes)
{
    return fromCodes(codes.cbegin(), codes.cend());
}

QString trimSpaces(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.mid(first, last - first);
}

void IniciaGerador(QStringView key)
{
    rtcRandomize(rtcRandomNext(-1.0f));
    // The position was a 16-bit counter.
    if (key.size() > std::numeric_limits<qint16>::max())
        throw ScramblerError::overflow();
    // Each character's code is multiplied by the next draw and negated, and it is passed to
    // rtcRandomNext, whose result reseeds the generator. Each later character therefore works on a
    // state that every earlier one changed.
    for (QChar ch : key) {
        const int c = toCode(ch);
        const float r = rtcRandomNext();
        // Exact in double (24 by 8 bits), then rounded once to single.
        const float v = static_cast<float>(-(static_cast<double>(r) * c));
        rtcRandomize(rtcRandomNext(v));
    }
}

void xorPass(Codes &codes)
{
    // Each product is formed in double before the floor: 7 and 178 times a
    // 24-bit fraction are exact there.
    auto draw = [](double factor) {
        return static_cast<int>(std::floor(factor * static_cast<double>(rtcRandomNext())));
    };
    for (int &w : codes) {
        // e is 0 to 6 extra draws, so a ends between 40 and 76 and d between 40 and 253. The mask
        // never reaches past the eighth bit, and a code stays in 0 to 255. The number of draws per
        // code varies, so both directions must consume them in the same order.
        const int e = draw(7.0);
        int a = 40;
        for (int i = 0; i < e; ++i)
            a += draw(7.0);
        const int d = a + draw(178.0);
        w ^= d;
    }
}

void swapPass(Codes &codes, int step)
{
    qsizetype j = 0;
    qsizetype y = qsizetype(codes.size()) - 1;
    // Length 7 with step 2 swaps 0 with 6 and 2 with 4, then stops at j = 4, y = 2. The middle
    // element stays, and so do empty or single-code vectors.
    while (j < y) {
        std::swap(codes[j], codes[y]);
        j += step;
        y -= step;
    }
}

QString Codifica(const Codes &codes)
{
    QString packed;
    packed.reserve(qsizetype(codes.size()) + (qsizetype(codes.size()) + 2) / 3);
    static constexpr int kHighWeight[3] = {16, 4, 1};
    // Codes 200, 65, 10 give low characters C, <, E (59 + 8, 1, 10) and high 16·3 + 4·1 + 1·0 =
    // 52, character o. A short final group weights only the codes it has.
    for (size_t group = 0; group < codes.size(); group += 3) {
        const size_t count = std::min<size_t>(3, codes.size() - group);
        int high = 0;
        for (size_t i = 0; i < count; ++i) {
            const int code = codes[group + i];
            packed.append(QChar(char16_t(59 + code % 64)));
            high += kHighWeight[i] * (code / 64);
        }
        packed.append(QChar(char16_t(59 + high)));
    }
    std::reverse(packed.begin(), packed.end());
    return packed;
}

QString Descodifica(const QString &text)
{
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    const Codes packed = toCodes(reversed);

    const qsizetype m = qsizetype(packed.size());
    // Each full group adds four characters, and a partial one of k codes adds k + 1. So m = 7
    // gives n = 6 - 1 = 5 codes.
    const qsizetype n = (m - 1) - (m - 1) / 4;
    Codes codes;
    codes.reserve(n);
    qsizetype next = 0; // next low character, 0-based
    int high = 0;
    for (qsizetype j = 0; j < n; ++j) {
        const int place = int(j % 3);
        if (place == 0) {
            const qsizetype group = j / 3 + 1;
            // The high character closes its group, or closes the text when the last group is
            // short.
            const qsizetype highAt = std::min(4 * group, m) - 1;
            high = packed[highAt] - 59;
            if (j > 0)
                ++next; // skip the previous group's high character
        }
        const int low = packed[next++] - 59;
        if (low < 0)
            return reversed;
        // C++ division truncates toward zero and & 3 takes the two low bits of
        // the two's complement, as the packed fields were always read.
        const int divisor = place == 0 ? 16 : place == 1 ? 4 : 1;
        // With high 52: 52/16 = 3, 52/4 = 13 & 3 = 1 and 52 & 3 = 0, the top bits of 200, 65, 10
        // again.
        const int top = (high / divisor) & 3;
        codes.push_back((64 * top) | low);
    }
    return fromCodes(codes);
}

namespace {
bool isBlank(QChar ch)
{
    return ch == u' ' || ch == u'\t' || ch == u'\n';
}
} // namespace

double numericValue(QStringView text)
{
    QByteArray number;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && isBlank(text[i]))
        ++i;
    if (i < size && (text[i] == u'-' || text[i] == u'+')) {
        number.append(char(text[i].unicode()));
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < size; ++i) {
        const QChar ch = text[i];
        // Blanks inside the number are dropped, so "1 2.5x" reads as 12.5. A second point ends the
        // number.
        if (isBlank(ch))
            continue;
        if (ch >= u'0' && ch <= u'9') {
            number.append(char(ch.unicode()));
            digits = true;
        } else if (ch == u'.' && !point) {
            number.append('.');
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0.0;
    // strtod would follow the C locale; this is locale-independent.
    bool ok = false;
    const double value = QLocale::c().toDouble(QLatin1String(number), &ok);
    // A conversion that fails, such as one past the double range, becomes an infinity with the
    // number's sign, which the rounding helpers then reject as overflow.
    return ok ? value : (number.startsWith('-') ? -HUGE_VAL : HUGE_VAL);
}

namespace {
template <typename Int> Int roundChecked(double value)
{
    // Halves to even, as the default rounding mode does.
    const double rounded = std::nearbyint(value);
    // Written as a negated range test so that NaN fails it too.
    if (!(rounded >= double(std::numeric_limits<Int>::min()) &&
          rounded <= double(std::numeric_limits<Int>::max())))
        throw ScramblerError::overflow();
    return static_cast<Int>(rounded);
}
} // namespace

qint32 toLong(double value)
{
    return roundChecked<qint32>(value);
}

qint16 toInteger(double value)
{
    return roundChecked<qint16>(value);
}

qint32 addChecked(qint32 sum, qint64 term)
{
    const qint64 total = qint64(sum) + term;
    if (total > std::numeric_limits<qint32>::max() || total < std::numeric_limits<qint32>::min())
        throw ScramblerError::overflow();
    return qint32(total);
}

QString zeroPadded(qint64 value, int width)
{
    // -42 at width 4 gives -0042; the sign is not counted in the width.
    const QString digits =
        QString::number(value < 0 ? -value : value).rightJustified(width, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString codigoSeguranca(const QString &sCodigo)
{
    const double a = numericValue(sCodigo);
    // Code 000001234: a = 1234, b = 34, product 41956, r = 41956, shown as 234-041956.
    const double b = numericValue(QStringView(sCodigo).right(2));
    auto fits = [](double v) {
        return v >= double(std::numeric_limits<qint32>::min()) &&
               v <= double(std::numeric_limits<qint32>::max());
    };
    double product = std::floor(a * b);
    if (!fits(product)) {
        // Half the product still tells codes apart; only its overflow is fatal.
        product = std::floor(a / 2 * b);
        if (!fits(product))
            throw ScramblerError::overflow();
    }
    const qint32 r = qint32(product) % 100000;
    return sCodigo.right(3) + QLatin1Char('-') + zeroPadded(r, 6);
}

} // namespace ScramblerSteps
