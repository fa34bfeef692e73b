#pragma once

#include <QString>

// The file that a job's destination names. The run deletes and the archiver
// writes this very path: blanks at either end are dropped and "\" is read as a
// folder separator, so "D= C:\Copias\x.zip " and "D=C:/Copias/x.zip" are one file.
QString archiveFilePath(const QString &destination);
