#pragma once

#include <QString>
#include <QStringList>

// What the job file says. Lists are in file order; the counts mirror their
// sizes and never pass kMaxEntries.
struct Job
{
    static constexpr int kMaxEntries = 32767;

    QString title;
    QStringList files;
    int fileCount = 0;
    QStringList databases;
    int databaseCount = 0;
    QString backupFolder;
    QString destination;
    bool hasFiles = false;
    bool hasDatabases = false;
    bool hasDestination = false;
};
