#pragma once

#include "Job.h"

#include <QString>
#include <functional>

class RunLog;

// Reads the job file into `job`, writes the job summary and returns whether
// the job can run. `destinationRead` sees each D= value as it is read. Any
// failure (unreadable file, more than 32,767 entries of a kind) ends the read
// with false and no summary; what was read so far stays in `job`.
bool ReadJobFile(const QString &path, Job &job, RunLog &log,
                 const std::function<void(const QString &)> &destinationRead = {});

bool isJobValid(const Job &job, bool hasTitle);

// Splitting a file entry for the archiver. Backslash and slash both separate
// folders. "C:\x" gives "C:\"; "\x" gives "\"; "\\srv\share\x" gives
// "\\srv\share". Without any separator the folder is empty.
QString FolderOf(const QString &path);
// Text after the last separator; the whole entry when it has none.
QString FileNameOf(const QString &path);
bool hasFolderSeparator(const QString &path);
