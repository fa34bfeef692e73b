#pragma once

#include <QString>

// Texts that more than one part of the program shows the user.
namespace Texts {

// The caption of the program's own messages.
inline const QString kProgramTitle = QStringLiteral("Veltrona - SISTEMAS DE INFORMAÇÃO, LDA");

// What the user reads when a file could not be written; `description` is the
// system's reason.
inline QString saveFailureMessage(const QString &description)
{
    return QStringLiteral("Falha ao gravar o ficheiro.\r\n» ") + description + QStringLiteral(" «");
}

} // namespace Texts
