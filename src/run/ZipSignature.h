#pragma once

#include <QString>

// Whether the file at `path` is an archive a run may replace: what this program
// writes, or another ZIP writer (a local header first, or the end record of an
// empty archive), or an empty file. Call it for a regular file only: opening
// a FIFO would wait for a writer.
bool looksLikeZipArchive(const QString &path);
