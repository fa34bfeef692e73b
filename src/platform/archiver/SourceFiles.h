#pragma once

#include <QString>
#include <QStringList>

// Turns the component's folder and name into the files to add, and names entries.
namespace SourceFiles {

// The folder with "/" separators; an empty folder is the root.
QString normalizedFolder(const QString &folder);

bool hasWildcards(const QString &name);

// Absolute paths of the regular files of `folder` whose names match `name`, in
// name order, without looking into sub-folders. Names compare without regard to
// letter case, as on the system the job files come from; a name without wildcards
// that exists exactly as written selects that file only. "*.*" selects every file.
QStringList match(const QString &folder, const QString &name);

// The path without drive and root, with "/" separators ("C:\a\b.txt" -> "a/b.txt").
QString wholePathName(const QString &absolutePath);

// Entry names compare without regard to letter case, so no two entries collide
// when the archive is unpacked on a system that ignores case.
QString foldedName(const QString &entryName);

} // namespace SourceFiles
