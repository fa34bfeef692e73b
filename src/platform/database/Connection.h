#pragma once

#include <QList>
#include <QString>

#include <functional>

class Recordset;

// An ADO-like connection to SQL Server over ODBC (unixODBC with the FreeTDS
// driver here, the system's driver manager on Windows).
//
// Every failure raises DatabaseError with the driver's description. The wide
// ODBC calls are used throughout, so names and messages keep their accents
// whatever the process locale. Autocommit stays on: BACKUP refuses to run
// inside a transaction.
class Connection
{
public:
    // ADO's values for CursorLocation.
    enum CursorLocationEnum { adUseServer = 2, adUseClient = 3 };

    Connection();
    ~Connection(); // closes the connection when still open
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Kept for the callers' sake: records are always read from the server as they
    // come, which is what a server-side cursor gives for a forward read.
    void setCursorLocation(int location) { m_cursorLocation = location; }
    int cursorLocation() const { return m_cursorLocation; }

    // Seconds the Open may take (SQL_ATTR_LOGIN_TIMEOUT); 0 waits for ever.
    // ADO's default is 15. Set it before Open.
    void setConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }
    int connectionTimeout() const { return m_connectionTimeout; }

    // Seconds a statement may take (SQL_ATTR_QUERY_TIMEOUT); 0 waits for ever.
    // ADO's default is 30. FreeTDS counts it as silence between two packets from
    // the server, so a BACKUP that keeps sending progress messages is not cut.
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    int commandTimeout() const { return m_commandTimeout; }

    // Connects with an ADO connection string (translated to ODBC, see
    // ConnectionStringTranslation.h). A non-empty user or password overrides the
    // string's. `options` is accepted for ADO's sake: the open always completes
    // before returning. Opening an open connection is an error.
    void Open(const QString &connectionString, const QString &user = {},
              const QString &password = {}, int options = -1);

    // Runs the text as one batch (SQLExecDirect, no prepare) and returns only when
    // the server has finished it: every result and message is read until the
    // driver reports no more, so a BACKUP sending its progress messages as
    // separate results is never cut short. Informational messages are not
    // failures; any error message raises DatabaseError (the time-out too). The
    // connection stays usable after a failed statement unless the driver reports
    // it dead; then the description ends with "Perdeu-se a ligação ao
    // servidor."
    void Execute(const QString &sql);

    // Asked each time a running statement sends a message or a result (a BACKUP's
    // progress); when it answers true the statement is cancelled on the server
    // and Execute fails. Also asked, ten times a second, while Open waits for
    // the server: true ends the login and Open fails with "Operação
    // cancelada.". None by default.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }

    // Server messages that say the statement in hand has done its work (a
    // BACKUP's 3014, "successfully processed"): once one has come, the cancel
    // check is no longer asked and the rest of the statement is only read.
    void setCompletionMessages(QList<int> numbers) { m_completionMessages = std::move(numbers); }

    // Disconnects; closing a closed connection does nothing.
    void Close();
    bool isOpen() const { return m_dbc != nullptr; }

private:
    friend class Recordset;
    void *allocateStatement(); // SQLHSTMT with the command time-out set
    bool isDead() const;       // SQL_ATTR_CONNECTION_DEAD

    int m_cursorLocation = adUseServer;
    int m_connectionTimeout = 15;
    int m_commandTimeout = 30;
    void *m_env = nullptr; // SQLHENV
    void *m_dbc = nullptr; // SQLHDBC, non-null while open
    std::function<bool()> m_cancelCheck;
    QList<int> m_completionMessages;
};
