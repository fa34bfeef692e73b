#pragma once

#include <QString>

namespace Editors {

// The caption of the program's own messages.
inline const QString kProgramTitle = QStringLiteral("Veltrona - SISTEMAS DE INFORMAÇÃO, LDA");

// What the user reads when a file could not be written; `description` is the
// system's reason.
inline QString saveFailureMessage(const QString &description)
{
    return QStringLiteral("Falha ao gravar o ficheiro.\r\n» ") + description + QStringLiteral(" «");
}

} // namespace Editors
