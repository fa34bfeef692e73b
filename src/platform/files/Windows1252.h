#pragma once

#include <QChar>
#include <optional>

// The Windows-1252 code page, on every platform: the 8-bit codes that the
// password scramblers work on, and the fallback for bytes that are not UTF-8.
namespace Windows1252 {

// The character of an 8-bit code. The five codes that the code page leaves
// undefined map to the control characters of the same value, as Windows does.
QChar toChar(unsigned char code);

// The code of a character, or nothing when the code page lacks it.
std::optional<unsigned char> toCode(QChar ch);

} // namespace Windows1252
