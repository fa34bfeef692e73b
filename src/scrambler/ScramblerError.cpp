/*
 * Builds the scrambler's exceptions: each factory pairs a Kind with a fixed Portuguese message,
 * and the unmappable-character one names the character by code point and also shows it when it is
 * printable.
 */
#include "ScramblerError.h"

ScramblerError::ScramblerError(Kind kind, const QString &description)
    : std::runtime_error(description.toStdString()), m_kind(kind)
{
}

ScramblerError ScramblerError::overflow()
{
    return ScramblerError(Kind::Overflow, QStringLiteral("Capacidade excedida"));
}

ScramblerError ScramblerError::invalidArgument()
{
    return ScramblerError(Kind::InvalidArgument,
                          QStringLiteral("Chamada de procedimento ou argumento inválido"));
}

ScramblerError ScramblerError::unmappableCharacter(QChar ch)
{
    // At least four hex digits, upper-cased, so é gives U+00E9.
    const QString code =
        QStringLiteral("U+%1").arg(ch.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    const QString shown =
        ch.isPrint() && !ch.isSurrogate() ? QStringLiteral("«%1» ").arg(ch) : QString();
    return ScramblerError(
        Kind::UnmappableCharacter,
        QStringLiteral("O carácter %1(%2) não existe na página de código Windows-1252.")
            .arg(shown, code));
}
