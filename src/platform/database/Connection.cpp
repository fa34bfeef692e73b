/*
 * Implements the ODBC side of Connection. Open adds the user and password to the ADO string,
 * translates it for the installed SQL Server driver, allocates the environment and connection
 * handles and logs in, through the cancellable path when a cancel check is set. The handles are
 * stored only after a successful login, so isOpen (a non-null m_dbc) never sees a half-opened
 * object. allocateStatement hands out statement handles with the command time-out already set, for
 * Execute and for Recordset. Execute reads every result of a batch, gathers the error records,
 * asks the cancel check between results, and raises a single DatabaseError. Close frees the
 * connection handle before the environment it was allocated from.
 */
#include "Connection.h"

#include "CancellableLogin.h"
#include "ConnectionStringTranslation.h"
#include "DatabaseError.h"
#include "OdbcDiagnostics.h"

using namespace OdbcDiagnostics;

namespace {

// Wraps the value in double quotes and doubles any quote inside, so a user or password holding ';'
// or '"' stays one ADO value: a"b;c becomes "a""b;c".
QString quoteAdoValue(const QString &value)
{
    return u'"' + QString(value).replace(u"\""_qs, u"\"\""_qs) + u'"';
}

SQLHENV asEnv(void *handle)
{
    return static_cast<SQLHENV>(handle);
}

SQLHDBC asDbc(void *handle)
{
    return static_cast<SQLHDBC>(handle);
}

} // namespace

Connection::Connection() = default;

Connection::~Connection()
{
    Close();
}

void Connection::Open(const QString &connectionString, const QString &user, const QString &password,
                      int options)
{
    Q_UNUSED(options)
    if (isOpen())
        throw DatabaseError(QStringLiteral("A operação não é permitida com o objeto aberto."));

    // The arguments win over the string's own user and password: last one wins.
    QString ado = connectionString;
    if (!user.isEmpty())
        ado += u";User ID="_qs + quoteAdoValue(user);
    if (!password.isEmpty())
        ado += u";Password="_qs + quoteAdoValue(password);
    // A string the translation cannot express throws here, before any ODBC handle exists, so
    // nothing needs freeing.
    const OdbcConnectionString odbc = translateConnectionString(ado, installedSqlServerDriver());

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw DatabaseError(
            QStringLiteral("Não foi possível iniciar o gestor de controladores ODBC."));
    // The ODBC 3 version must be declared on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        // The diagnostics are read from the environment while it is still valid, then it is freed
        // and the error thrown.
        const DatabaseError error = toError(read(SQL_HANDLE_ENV, env));
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw error;
    }
    // A Connect Timeout in the string (0 or more) wins; -1 means the string had none, so the
    // property is used. Example: Connect Timeout=5 with the property at 15 gives 5. A negative
    // property is sent as 0, which waits for ever.
    const int timeout = odbc.connectTimeout >= 0 ? odbc.connectTimeout : m_connectionTimeout;
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(qMax(timeout, 0))), 0);
    SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                       0);

    // SQL_NTS: a length would have to fit a SQLSMALLINT, and a long string
    // turned negative.
    const QString text = odbc.text;
    SQLRETURN rc = SQL_ERROR;
    // The login writes its result into rc so that it can be checked after runCancellableLogin
    // returns.
    const auto login = [&] {
        rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR *>(toWide(text)), SQL_NTS, nullptr,
                               0, nullptr, SQL_DRIVER_NOPROMPT);
    };
    bool cancelled = false;
    if (m_cancelCheck)
        cancelled = runCancellableLogin(login, m_cancelCheck);
    else
        login();
    // A cancel only counts when the login failed; a login that succeeded anyway falls through and
    // the connection is kept.
    if (cancelled && !SQL_SUCCEEDED(rc)) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw DatabaseError(QStringLiteral("Operação cancelada."));
    }
    if (!SQL_SUCCEEDED(rc)) {
        const DatabaseError error = toError(read(SQL_HANDLE_DBC, dbc));
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw error;
    }
    // Stored last, so every failure path above leaves the object closed.
    m_env = env;
    m_dbc = dbc;
}

void *Connection::allocateStatement()
{
    if (!isOpen())
        throw DatabaseError(QStringLiteral("A operação não é permitida com o objeto fechado."));
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, asDbc(m_dbc), &stmt)))
        throw toError(read(SQL_HANDLE_DBC, asDbc(m_dbc)));
    // Set on each new statement from the current property, so a change applies to the next Execute
    // or Recordset Open; a negative value becomes 0, no time-out.
    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(qMax(m_commandTimeout, 0))),
                    0);
    return stmt;
}

bool Connection::isDead() const
{
    if (!isOpen())
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc =
        SQLGetConnectAttrW(asDbc(m_dbc), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    // A failed attribute query counts as alive, so a driver without SQL_ATTR_CONNECTION_DEAD never
    // makes Execute report a lost connection.
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

void Connection::Execute(const QString &sql)
{
    SQLHSTMT stmt = allocateStatement();
    QList<Record> errors;
    bool completed = false;
    // Keeps the error records of a failed call; informational ones (a BACKUP's
    // progress) are read and dropped so that they do not pile up.
    auto collect = [&](SQLRETURN rc) {
        const QList<Record> records = read(SQL_HANDLE_STMT, stmt);
        for (const Record &record : records) {
            // Any record whose native number is listed, informational or not, marks the statement
            // as done; from then on the cancel check is skipped.
            if (m_completionMessages.contains(record.nativeError))
                completed = true;
        }
        // Every return code except SQL_ERROR keeps the loop reading further results.
        if (rc != SQL_ERROR)
            return true;
        qsizetype added = 0;
        for (const Record &record : records) {
            // A cancelled statement answers "function sequence error" to the next
            // call: that says nothing new.
            if (record.sqlState == u"HY010" && !errors.isEmpty())
                continue;
            errors.append(record);
            ++added;
        }
        // The loop ends on an error that added no new record (only a repeated HY010) or on a dead
        // connection; otherwise the rest of the batch is still read after an error.
        return added > 0 && !isDead();
    };

    // The length is in UTF-16 units, which is what QString::size counts.
    SQLRETURN rc =
        SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(toWide(sql)), SQLINTEGER(sql.size()));
    // collect answers true for SQL_INVALID_HANDLE because it is not SQL_ERROR, so that code is
    // ruled out here.
    bool goOn = collect(rc) && rc != SQL_INVALID_HANDLE;
    // Every result and message up to the end of the batch: stopping early would
    // make the driver cancel the rest of the statement on the server.
    bool cancelled = false;
    while (goOn) {
        // Asked before each SQLMoreResults, that is, after every result or message the batch has
        // produced so far.
        if (!completed && m_cancelCheck && m_cancelCheck()) {
            SQLCancel(stmt);
            cancelled = true;
            break;
        }
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE)
            break;
        goOn = collect(rc);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // A cancel that left error records reports those records instead of the plain cancel message.
    if (cancelled && errors.isEmpty())
        throw DatabaseError(QStringLiteral("Operação cancelada."));
    if (errors.isEmpty())
        return;
    const DatabaseError error = toError(errors);
    // The driver's words for a lost connection can be as bare as "Unknown error".
    if (isDead())
        throw DatabaseError(error.description() + u" Perdeu-se a ligação ao servidor."_qs,
                            error.nativeErrors(), error.sqlStates());
    throw error;
}

void Connection::Close()
{
    if (m_dbc) {
        // Disconnects before freeing, since a connected handle cannot be freed; the environment
        // goes last because the connection was allocated from it.
        SQLDisconnect(asDbc(m_dbc));
        SQLFreeHandle(SQL_HANDLE_DBC, asDbc(m_dbc));
        m_dbc = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, asEnv(m_env));
        m_env = nullptr;
    }
}
