#pragma once

#include <QString>

// The program's own folder: where the job file, the connection settings, the
// history and the help file live. It is the executable's folder unless a test
// points it somewhere else.
namespace ProgramFolder {

QString path();
void setPath(const QString &folder);

// The file `name` in the program's folder. An existing file whose name differs
// only in letter case is the same file (COPY.TXT is the job file); when there
// is none, the name is used as given.
QString file(const QString &name);

} // namespace ProgramFolder
