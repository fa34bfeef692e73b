#pragma once

#include <QString>

struct Job;

// A destination set by mistake to one of the job's own files would replace
// that file with the archive. Before anything at the destination is touched,
// the archive step asks here.
namespace DestinationGuard {

// The first file entry that selects the file at `archivePath` (the same file on
// its disk, or, for a file not there yet, a name in its folder that the entry
// matches); empty when none does.
QString sourceAtDestination(const Job &job, const QString &archivePath);

// The run-screen line for it.
QString refusal(const QString &archivePath, const QString &entry);

} // namespace DestinationGuard
