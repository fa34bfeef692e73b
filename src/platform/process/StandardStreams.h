#pragma once

#include <QByteArray>
#include <QString>

// Standard output and standard error as an unattended run uses them. Nobody
// has to read them: a write never waits. A reader that stops reading but keeps
// the pipe open, a full log disk or a closed pipe cost the text, not the run.
namespace StandardStreams {

// Writes to standard output what it takes now; false when it did not take it
// all (the caller counts what it lost).
bool writeOutput(const QByteArray &bytes);
// Lines of the run that standard output lost, counted by the writers.
void addDroppedOutputLines(qint64 count);
qint64 droppedOutputLines();

// One line on standard error, without waiting. With `Priority::Error` and the
// systemd journal as standard error (JOURNAL_STREAM names it), the line starts
// with the journal's error prefix "<3>", so "journalctl -p err" shows it.
enum class Priority { Plain, Error };
void writeErrorLine(const QString &line, Priority priority = Priority::Plain);

// Whether JOURNAL_STREAM ("device:inode") names the file that standard error is.
bool standardErrorIsJournal();

// For tests: forget the descriptors chosen at the first write.
void resetForTests();

} // namespace StandardStreams
