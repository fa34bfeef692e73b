#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A password as the connection settings file stores it scrambled: after the
// marker, the scrambler's text of a shift field (two digits), the password
// with every code lowered by the shift, and two filler characters; always
// under the same key.
namespace ScrambledPassword {

inline constexpr QStringView kMarker = u"[SS]";
inline constexpr QStringView kKey = u"fq";

// The value to write after "PWD=": the marker and the current scrambler's
// text. Throws ScramblerError for a character without a Windows-1252 code or
// a password too long for the checksum.
QString scramble(const QString &password);

// The password in a scrambled text (what follows the marker): the current
// scrambler first, then the legacy one; nothing when neither accepts it.
// Throws ConnectionSettingsError when the unscrambled text is too short or a
// shifted code leaves the code page, ScramblerError from the scramblers.
std::optional<QString> unscramble(const QString &scrambledText);

} // namespace ScrambledPassword
