#include "ScrambledPassword.h"

#include "Cls2001Criptar.h"
#include "ConnectionSettingsError.h"
#include "ScramblerSteps.h"
#include "cls0000Criptar.h"

#include <algorithm>

namespace {

// The shift field is read as a number and taken modulo 7 (truncating, so it
// may be negative): -6 to 6.
int shiftOf(const QString &text)
{
    return ScramblerSteps::toLong(ScramblerSteps::numericValue(QStringView(text).left(2))) % 7;
}

QString shifted(QStringView text, int shift)
{
    QString result;
    result.reserve(text.size());
    for (QChar ch : text) {
        const int code = ScramblerSteps::toCode(ch) + shift;
        if (code < 0 || code > 255)
            throw ConnectionSettingsError::invalidArgument();
        result.append(ScramblerSteps::toChar(code));
    }
    return result;
}

} // namespace

namespace ScrambledPassword {

QString scramble(const QString &password)
{
    // Shift field 10 raises the stored codes by 3 when read; 07 keeps them
    // as they are, for the rare password with a code below 3.
    const bool lowCode = std::any_of(password.cbegin(), password.cend(),
                                     [](QChar ch) { return ScramblerSteps::toCode(ch) < 3; });
    const int shift = lowCode ? 0 : 3;
    const QString field = lowCode ? QStringLiteral("07") : QStringLiteral("10");
    // The filler must not be blank: the scrambler trims what it is given.
    const QString layout = field + shifted(password, -shift) + QStringLiteral("00");

    Cls2001Criptar scrambler;
    scrambler.DoEncrypta(layout, kKey.toString());
    return kMarker.toString() + scrambler.Cripta();
}

std::optional<QString> unscramble(const QString &scrambledText)
{
    QString text;
    Cls2001Criptar current;
    current.DoDescrypta(scrambledText, kKey.toString());
    if (current.Valido()) {
        text = current.texto();
    } else {
        cls0000Criptar legacy;
        legacy.DoDescrypta(scrambledText, kKey.toString());
        if (!legacy.Valido())
            return std::nullopt;
        text = legacy.texto();
    }

    const int shift = shiftOf(text);
    if (text.size() < 4)
        throw ConnectionSettingsError::invalidArgument();
    return shifted(QStringView(text).mid(2, text.size() - 4), shift);
}

} // namespace ScrambledPassword
