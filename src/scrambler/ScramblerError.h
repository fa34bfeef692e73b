#pragma once

#include <QString>

#include <stdexcept>

// A failure that ends a scrambler call (or a reading of its properties) instead
// of an outcome number: limits of the integer arithmetic, an argument out of
// range, a character that has no 8-bit code. what() is the Portuguese
// description in UTF-8.
class ScramblerError : public std::runtime_error
{
public:
    enum class Kind { Overflow, InvalidArgument, UnmappableCharacter };

    ScramblerError(Kind kind, const QString &description);

    static ScramblerError overflow();
    static ScramblerError invalidArgument();
    static ScramblerError unmappableCharacter(QChar ch);

    Kind kind() const { return m_kind; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};
