#pragma once

#include <QStringList>

// copias-senha: writes the scrambled password value for the connection
// settings file, reads one back, and shows the scramblers' outcomes for
// diagnosis. Prints UTF-8; returns the exit status (2 for bad arguments).
namespace PasswordTool {

int run(const QStringList &arguments);

} // namespace PasswordTool
