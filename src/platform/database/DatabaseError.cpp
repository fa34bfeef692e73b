/*
 * Stores the description, native numbers and SQLSTATEs, and keeps a UTF-8 copy so that what() can
 * return a pointer valid while the error lives.
 */
#include "DatabaseError.h"

DatabaseError::DatabaseError(const QString &description, const QList<int> &nativeErrors,
                             const QStringList &sqlStates)
    : m_description(description), m_nativeErrors(nativeErrors), m_sqlStates(sqlStates),
      m_what(description.toUtf8())
{
}

const char *DatabaseError::what() const noexcept
{
    return m_what.constData();
}
