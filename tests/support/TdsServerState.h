#pragma once

#include "TdsTestServer.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

// What the test server's threads share: its configuration and what it saw.
struct TdsServerState
{
    struct DatabaseEntry
    {
        QString name;
        TdsTestServer::Backup backup;
    };

    mutable QMutex mutex;
    QList<DatabaseEntry> databases;
    QList<std::pair<QString, QString>> users; // name, password
    QStringList backupDenied;                 // logins without BACKUP DATABASE
    int loginDelayMs = 0;
    bool refuse = false;

    QStringList statements;
    QList<TdsTestServer::Login> logins;
    int attentions = 0;
    int completedBackups = 0;
    int openSessions = 0;
    int backupSerial = 0;

    std::atomic<bool> stopping{false};
    std::atomic<bool> listening{false};
    quint16 port = 0;
    std::thread listener;
    std::vector<std::thread> sessions; // touched by the listener thread only, until it ends

    // Under the mutex.
    const DatabaseEntry *findDatabase(const QString &name) const
    {
        for (const DatabaseEntry &entry : databases) {
            if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
                return &entry;
        }
        return nullptr;
    }
};
