#pragma once

#include "SourceFiles.h"

#include <QString>

class RunLog;

// One F= entry as the archive step would take it: how many files it selects and
// their size, or why it selects none. Writes one line and returns whether a run
// would archive the entry without an error. Opens no file (a FIFO never holds it).
// `archive` is left out, as the archiver leaves out the archive it writes.
bool CheckFileEntry(const QString &entry, const SourceFiles::FileId &archive, RunLog &log);
