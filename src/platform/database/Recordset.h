#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class Connection;

// An ADO-like record set: the rows of one query over an open Connection.
//
// ADO's BOF and EOF are named Bof() and Eof() here, because EOF is a macro of the
// C library.
//
// The rows are read forward, one fetch at a time, with the driver's default
// (forward-only, read-only) result set; the cursor type and lock type are taken
// for ADO's sake. That is all a forward reader can tell apart, and it needs no
// cursor support from the server.
class Recordset
{
public:
    // ADO's values.
    enum CursorTypeEnum {
        adOpenForwardOnly = 0,
        adOpenKeyset = 1,
        adOpenDynamic = 2,
        adOpenStatic = 3
    };
    enum LockTypeEnum { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3 };

    Recordset();
    ~Recordset(); // closes when still open
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // Runs the query and stands on its first row (Bof() and Eof() are both true
    // when there is none). Raises DatabaseError on failure.
    void Open(const QString &source, Connection &connection, int cursorType = adOpenForwardOnly,
              int lockType = adLockReadOnly, int options = -1);

    // True before the first row: only when the record set is empty (ADO's BOF).
    bool Bof() const { return m_bof; }
    // True after the last row (ADO's EOF).
    bool Eof() const { return m_eof; }

    // The current row's value of the column, by name without regard to case, as
    // text (accents kept); a null QVariant for SQL NULL. Raises DatabaseError for
    // an unknown column or when there is no current row.
    QVariant Fields(const QString &column) const;

    // Goes to the next row; past the last one Eof() becomes true. Raises
    // DatabaseError when already at the end.
    void MoveNext();

    // Releases the query; closing a closed record set does nothing.
    void Close();
    bool isOpen() const { return m_stmt != nullptr; }

private:
    void fetch();

    Connection *m_connection = nullptr;
    void *m_stmt = nullptr; // SQLHSTMT
    QStringList m_columns;
    QList<QVariant> m_row;
    bool m_bof = true;
    bool m_eof = true;
};
