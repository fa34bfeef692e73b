#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>

// A failure of the database layer: what ADO would raise as an error.
// description() is the driver's and the server's message texts, in the order
// the driver reported them, without prefixes such as "[FreeTDS][SQL Server]",
// joined by one blank on one line. nativeErrors() holds the server's error
// numbers (e.g. 18456, 911, 3013); match on those, never on SQLSTATEs, which
// differ between drivers. Errors raised by the layer itself carry no number.
class DatabaseError : public std::exception
{
public:
    explicit DatabaseError(const QString &description, const QList<int> &nativeErrors = {},
                           const QStringList &sqlStates = {});

    QString description() const { return m_description; }
    QList<int> nativeErrors() const { return m_nativeErrors; }
    // The five-character SQLSTATE of each record, for diagnostics only.
    QStringList sqlStates() const { return m_sqlStates; }

    // The description in UTF-8.
    const char *what() const noexcept override;

private:
    QString m_description;
    QList<int> m_nativeErrors;
    QStringList m_sqlStates;
    QByteArray m_what;
};
