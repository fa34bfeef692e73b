#pragma once

#include <QString>

class RunLog;

// The archive step's destination, without touching what is there: whether its
// folder exists and takes a new file (one is created and removed), and whether
// what is at the path now is an archive the run may replace. Writes one line
// per check and returns whether all passed.
bool CheckDestination(const QString &destination, int keepArchives, RunLog &log);
