#pragma once

#include <QString>

// The SQL Server connection: one connection string, the first line of
// InstSS.txt in the program's folder, whose password may be stored scrambled
// after "PWD=[SS]".

// The first line of InstSS.txt without blanks at either end; empty when there
// is no such file, no line, or it cannot be read.
QString ReadConnectionString();
// The same; when the file is there but cannot be read (a FIFO, a folder, no
// access), `problem` gets its path and the reason.
QString ReadConnectionString(QString *problem);

// The connection string with a scrambled password replaced by the plain one
// (current scrambler first, then the legacy one; neither accepting it gives an
// empty password). Unchanged when there is no "PWD=" or no "[SS]" after it.
// Throws a std::exception whose what() is a Portuguese description (UTF-8):
// ConnectionSettingsError for an unscrambled text too short to hold a password
// or a password character shifted out of the code page, ScramblerError for a
// failure inside the scramblers.
QString UnscrambleConnectionString(const QString &connectionString);

// MASTER, MODEL, MSDB or TEMPDB, in any letter case.
bool IsSystemDatabase(const QString &name);
