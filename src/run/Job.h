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

    // Optional keys; a job without them runs as it always did.
    static constexpr int kMaxArchivesKept = 99;
    // G=N: archives kept at the destination, the new one included (1: only it).
    int keepArchives = 1;
    bool hasKeepArchives = false;
    // V=S: the server verifies each backup and the archive is read back.
    bool verify = false;
    bool hasVerify = false;
};
