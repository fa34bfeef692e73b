#pragma once

#include <QString>

namespace FileRename {

// Renames `from` to `to` in one step, replacing whatever is at `to` (a link is
// replaced, never followed; `from` moves as it is, a link as a link). Empty on
// success, else the system's reason in Portuguese.
QString over(const QString &from, const QString &to);

} // namespace FileRename
