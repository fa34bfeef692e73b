#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The steps both scrambler generations share: characters to 8-bit codes and
// back, seeding the runtime generator from the key, the XOR pass, the swap
// pass, packing into printable characters and back, and reading numbers from
// text the way the scrambled fields were always read. Failures are thrown as
// ScramblerError.
namespace ScramblerSteps {

using Codes = std::vector<int>;

// Windows-1252 on every platform, so a scrambled text means the same anywhere.
int toCode(QChar ch);
QChar toChar(int code); // 0 to 255
Codes toCodes(QStringView text);
QString fromCodes(const Codes &codes);
QString fromCodes(Codes::const_iterator begin, Codes::const_iterator end);

// Blanks (spaces only) off both ends.
QString trimSpaces(const QString &text);

// Restarts the generator and mixes every key character into it, so that the
// numbers drawn next depend on the key alone. Keys are limited to 32,767
// characters.
void IniciaGerador(QStringView key);

// Masks every code with a value drawn from the generator; applied twice after
// the same seeding it restores the codes.
void xorPass(Codes &codes);

// Exchanges positions 1 and L, 1 + step and L - step, ... while they have not
// met. Its own inverse.
void swapPass(Codes &codes, int step);

// Every three 8-bit codes become four characters from ';' to 'z', the whole
// result written back to front.
QString Codifica(const Codes &codes);

// The inverse of Codifica. A character below ';' where low bits belong stops
// the unpacking at once; the result is then the merely reversed text.
QString Descodifica(const QString &text);

// The number a text starts with: blanks skipped (also between digits), an
// optional sign, digits and one optional decimal point; any other character
// ends it; no digits gives 0.
double numericValue(QStringView text);

// Nearest whole number, halves to even; ScramblerError::overflow() when it
// does not fit.
qint32 toLong(double value);
qint16 toInteger(double value);

// Adds a term to a 32-bit checksum, failing with an overflow past its range.
qint32 addChecked(qint32 sum, qint64 term);

// The decimal form, zero-padded to at least `width` digits (a sign in front).
QString zeroPadded(qint64 value, int width);

// The display form of a security code: its last three characters, "-", and six
// digits from the product of the code with its last two digits.
QString codigoSeguranca(const QString &sCodigo);

} // namespace ScramblerSteps
