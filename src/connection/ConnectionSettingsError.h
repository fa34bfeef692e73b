#pragma once

#include <QString>

#include <stdexcept>

// A connection string that cannot be turned into one with a plain password.
// what() is the Portuguese description in UTF-8.
class ConnectionSettingsError : public std::runtime_error
{
public:
    enum class Kind { InvalidArgument, Overflow };

    ConnectionSettingsError(Kind kind, const QString &description);

    static ConnectionSettingsError invalidArgument();
    static ConnectionSettingsError overflow();

    Kind kind() const { return m_kind; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};
