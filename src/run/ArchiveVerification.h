#pragma once

#include <QString>
#include <functional>

class RunLog;

// The archive step's last check (V=S): the new archive is read back entry by
// entry. Writes "Verificar Ficheiro ZIP> " and the destination, ended by " OK!"
// or by " Erro!" and a line naming the first entry that failed and why; shows
// its progress in the status panel and the progress bar. True when whole.
bool VerifyArchive(const QString &destination, RunLog &log);
// The same for the archive written at `archiveFile`, not yet at the destination.
bool VerifyArchive(const QString &destination, const QString &archiveFile, RunLog &log);

// For tests: called with the archive's path just before it is read back, to
// damage it as a failing disk would.
void setBeforeArchiveVerification(std::function<void(const QString &)> hook);
