/*
 * Implements a forward-only Recordset over one statement handle taken from
 * Connection::allocateStatement. Open executes the text, skips results that have no columns,
 * records the column names and fetches the first row. Each MoveNext fetches the next row, turning
 * every column into text or into a null QVariant. Reaching the end reads the remaining results so
 * that the connection can run another statement. Close frees the handle and sets both BOF and EOF.
 */
#include "Recordset.h"

#include "Connection.h"
#include "DatabaseError.h"
#include "OdbcDiagnostics.h"

using namespace OdbcDiagnostics;

namespace {

SQLHSTMT asStmt(void *handle)
{
    return static_cast<SQLHSTMT>(handle);
}

DatabaseError noCurrentRecord()
{
    return DatabaseError(QStringLiteral("Não há registo atual: o início ou o fim do conjunto de "
                                        "registos foi atingido, ou o registo foi apagado."));
}

} // namespace

Recordset::Recordset() = default;

Recordset::~Recordset()
{
    Close();
}

void Recordset::Open(const QString &source, Connection &connection, int cursorType, int lockType,
                     int options)
{
    Q_UNUSED(cursorType)
    Q_UNUSED(lockType)
    Q_UNUSED(options)
    if (isOpen())
        throw DatabaseError(QStringLiteral("A operação não é permitida com o objeto aberto."));
    SQLHSTMT stmt = static_cast<SQLHSTMT>(connection.allocateStatement());
    // Frees the handle before throwing, because m_stmt is not set until Open succeeds and Close
    // would not free it.
    auto failWith = [&](const DatabaseError &error) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw error;
    };

    SQLRETURN rc =
        SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(toWide(source)), SQLINTEGER(source.size()));
    // The first result that has columns is the record set; results without any
    // (a SET, a message) come before it.
    SQLSMALLINT columns = 0;
    for (;;) {
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
            failWith(toError(read(SQL_HANDLE_STMT, stmt)));
        // A result without columns moves on to the next one. When the batch ends, columns is 0 and
        // Open succeeds with a record set that is at both BOF and EOF.
        if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0)
            break;
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA)
            break;
    }

    m_columns.clear();
    for (SQLSMALLINT i = 1; i <= columns; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(
                SQLDescribeColW(stmt, i, name, 256, &length, &type, &size, &digits, &nullable)))
            failWith(toError(read(SQL_HANDLE_STMT, stmt)));
        // Column names are cut at 255 units, the size of the name buffer.
        m_columns.append(fromWide(name, qMin<qsizetype>(length, 255)));
    }

    m_connection = &connection;
    m_stmt = stmt;
    m_eof = false;
    if (columns == 0) {
        m_eof = true;
    } else {
        // Positions on the first row; a result with no rows sets EOF here.
        fetch();
    }
    m_bof = m_eof; // an empty record set stands at both ends
}

void Recordset::fetch()
{
    SQLHSTMT stmt = asStmt(m_stmt);
    const SQLRETURN rc = SQLFetch(stmt);
    m_row.clear();
    if (rc == SQL_NO_DATA) {
        m_eof = true;
        // Read what follows the rows, so the connection is free for the next
        // statement.
        while (SQL_SUCCEEDED(SQLMoreResults(stmt))) {
        }
        return;
    }
    if (!SQL_SUCCEEDED(rc))
        throw toError(read(SQL_HANDLE_STMT, stmt));

    for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(m_columns.size()); ++column) {
        QString value;
        bool isNull = false;
        // Long values come in pieces; each piece but the last fills the buffer.
        for (;;) {
            SQLWCHAR buffer[1024];
            SQLLEN indicator = 0;
            const SQLRETURN got =
                SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            if (got == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(got))
                throw toError(read(SQL_HANDLE_STMT, stmt));
            if (indicator == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            const qsizetype capacity = qsizetype(sizeof buffer / sizeof buffer[0]) - 1;
            // SQL_NO_TOTAL means the remaining length is unknown, so a full piece is assumed.
            // Example: a 3000-character value comes as 1023, then 1023, then 954 with SQL_SUCCESS.
            const qsizetype units =
                indicator == SQL_NO_TOTAL
                    ? capacity
                    : qMin<qsizetype>(indicator / SQLLEN(sizeof(SQLWCHAR)), capacity);
            value += fromWide(buffer, units);
            // SQL_SUCCESS_WITH_INFO means the value was cut, so the loop asks for the next piece.
            if (got == SQL_SUCCESS)
                break;
        }
        m_row.append(isNull ? QVariant() : QVariant(value));
    }
}

QVariant Recordset::Fields(const QString &column) const
{
    // A value needs a current row; in an empty set both BOF and EOF are set.
    if (!isOpen() || m_bof || m_eof)
        throw noCurrentRecord();
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        // Names compare without regard to case; when two columns share a name, the first one wins.
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
            return m_row.value(i);
    }
    throw DatabaseError(QStringLiteral("Não existe nenhum campo com o nome ou o número pedido."));
}

void Recordset::MoveNext()
{
    if (!isOpen() || m_eof)
        throw noCurrentRecord();
    // Any move leaves BOF false; when the fetch reaches the end, EOF is set.
    m_bof = false;
    fetch();
}

void Recordset::Close()
{
    if (m_stmt) {
        SQLFreeHandle(SQL_HANDLE_STMT, asStmt(m_stmt));
        m_stmt = nullptr;
    }
    m_connection = nullptr;
    m_columns.clear();
    m_row.clear();
    // A closed record set stands at both ends, as an empty one does.
    m_bof = true;
    m_eof = true;
}
