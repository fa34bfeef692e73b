#pragma once

#include <QString>

// The program's own folder: where the job file, the connection settings and
// the history live. It is the folder that `--pasta` or a test sets, else the
// folder the build named (an installed build: /var/lib/copias), else the
// executable's folder.
namespace ProgramFolder {

QString path();
void setPath(const QString &folder);

// The file `name` in the program's folder. An existing file whose name differs
// only in letter case is the same file (COPY.TXT is the job file); when there
// is none, the name is used as given.
QString file(const QString &name);

// A file installed with the program (the help file, translations): beside
// the executable when it is there (the build folder), else in the folder the
// build installed it in (/usr/share/copias for the Debian package).
QString installedFile(const QString &name);

} // namespace ProgramFolder
