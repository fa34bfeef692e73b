#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct TdsServerState;

// A small SQL Server stand-in for tests: speaks TDS 7.1 to 7.4 on 127.0.0.1, on a
// port it picks, in threads of its own (the client under test blocks the test's
// thread). It answers PRELOGIN (no encryption), LOGIN7 (checking the password),
// the database list query "SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME",
// SET statements, and BACKUP DATABASE ... TO DISK = N'path' [WITH ...], which
// writes a small file at the path (INIT replaces it, otherwise a backup set is
// appended). While a backup works it sends "N percent processed." per STATS step,
// each as a result of its own (INFO, then DONE with the more-results bit), and it
// honours a cancel (ATTENTION) without writing the file. RESTORE VERIFYONLY FROM
// DISK = N'path' reads such a file back: a missing file, a file it did not write
// or a database set to fail its verification get the errors a server gives.
// The check of a database, "SELECT CASE WHEN DB_ID(N'x') IS NULL THEN 0 ELSE 1
// END AS EXISTE, ISNULL(HAS_PERMS_BY_NAME(N'x', N'DATABASE', N'BACKUP DATABASE'),
// 0) AS PODE_COPIAR", gets one row (as text columns): whether the database
// exists and whether the login may back it up (see denyBackup).
// Every batch it receives is recorded.
//
// All members may be called from the test's thread while clients are connected.
class TdsTestServer
{
public:
    // How a database's backup behaves.
    struct Backup
    {
        int delayMs = 0; // how long the backup works, spread over its progress steps
        // Silent: nothing is sent while it works (the progress messages come at the
        // end with the rest), as a server that buffers its messages.
        bool silent = false;
        // When set, the backup fails half-way, after its progress messages up to
        // 50 percent, with this error (class 16) and then 3013.
        std::optional<int> failNumber;
        QString failMessage;
        // When set, RESTORE VERIFYONLY of this database's backup file fails with
        // this error (class 16) and then 3013.
        std::optional<int> verifyFailNumber;
        QString verifyFailMessage;
        // How long RESTORE VERIFYONLY of its backup works, spread over its
        // progress steps (WITH STATS), like a backup.
        int verifyDelayMs = 0;

        static Backup lasting(int ms)
        {
            Backup backup;
            backup.delayMs = ms;
            return backup;
        }
        static Backup silentFor(int ms)
        {
            Backup backup = lasting(ms);
            backup.silent = true;
            return backup;
        }
        static Backup failing(int afterMs, int number, const QString &message)
        {
            Backup backup = lasting(afterMs);
            backup.failNumber = number;
            backup.failMessage = message;
            return backup;
        }
        static Backup verifyingFor(int ms)
        {
            Backup backup;
            backup.verifyDelayMs = ms;
            return backup;
        }
        static Backup failingVerify(int number, const QString &message)
        {
            Backup backup;
            backup.verifyFailNumber = number;
            backup.verifyFailMessage = message;
            return backup;
        }
    };

    struct Login
    {
        QString user;
        QString password;
        QString database;
        QString appName;
        quint32 tdsVersion = 0; // as the client asked, e.g. 0x74000004
        bool accepted = false;
    };

    // Starts listening at once. The server knows master, model, msdb and tempdb.
    TdsTestServer();
    ~TdsTestServer(); // disconnects every client and stops the threads

    quint16 port() const;
    // "Provider=SQLOLEDB;Data Source=127.0.0.1,<port>;User ID=...;Password=..." with
    // the values quoted as ADO reads them.
    QString adoConnectionString(const QString &user, const QString &password) const;

    void addLogin(const QString &user, const QString &password);
    void addDatabase(const QString &name);
    void addDatabase(const QString &name, const Backup &backup);
    void setBackup(const QString &database, const Backup &backup);
    // The login lacks BACKUP DATABASE on every database: the check says so and a
    // BACKUP fails with error 262, as on a server.
    void denyBackup(const QString &user);
    // Time between the login request and its answer.
    void setLoginDelay(int ms);
    // Stops listening (connections are refused by the system) or listens again on
    // the same port.
    void setRefuseConnections(bool refuse);

    // Every batch, in the order received, as the client sent its text.
    QStringList statements() const;
    QList<Login> logins() const;
    int attentionCount() const;
    int completedBackups() const;
    int openSessions() const;

private:
    std::shared_ptr<TdsServerState> m_state;
};
