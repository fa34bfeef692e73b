/*
 * Builds the connection-setting errors: each keeps its kind beside a Portuguese description,
 * stored as UTF-8 so that what() and description() give the same text.
 */
#include "ConnectionSettingsError.h"

ConnectionSettingsError::ConnectionSettingsError(Kind kind, const QString &description)
    : std::runtime_error(description.toStdString()), m_kind(kind)
{
}

ConnectionSettingsError ConnectionSettingsError::invalidArgument()
{
    return ConnectionSettingsError(Kind::InvalidArgument,
                                   QStringLiteral("Chamada de procedimento ou argumento inválido"));
}

ConnectionSettingsError ConnectionSettingsError::overflow()
{
    return ConnectionSettingsError(Kind::Overflow, QStringLiteral("Capacidade excedida"));
}
