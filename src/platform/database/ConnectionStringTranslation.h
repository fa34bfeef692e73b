#pragma once

#include <QString>

#include <optional>

// Turning an ADO (OLE DB) connection string into an ODBC one.
//
// ADO side: keywords without regard to case, values optionally quoted with ' or "
// (the quote doubled inside), blanks around keywords and values ignored, the last
// of a repeated keyword wins. Provider SQLOLEDB, SQLNCLI* or MSOLEDBSQL* (or no
// provider at all) means the SQL Server driver. Data Source / Server / Address /
// Addr / Network Address name the server: "host,port" becomes Server and Port,
// "host\instance" is left to the driver's instance lookup. Initial Catalog /
// Database, User ID / UID, Password / PWD, Application Name, Workstation ID and
// Connect Timeout are carried over; other OLE DB keywords are dropped.
// A string that already names an ODBC Driver= or DSN= passes through unchanged.

// How the driver in use reads a value wrapped in braces.
enum class BraceQuoting {
    // FreeTDS 1.3: the value runs to the first "}" followed by ";" (or the end);
    // "}}" is not unescaped.
    FreeTds,
    // The ODBC rule of Microsoft's drivers: "}}" inside braces is one "}".
    DoubledClosingBrace,
};

// The SQL Server ODBC driver to name in translated strings.
struct SqlServerDriver
{
    QString keyword; // the Driver= value: a name or a library path
    BraceQuoting quoting = BraceQuoting::FreeTds;
    bool isFreeTds = true; // adds TDS_Version and ClientCharset
};

struct OdbcConnectionString
{
    QString text;
    // Connect Timeout from the string, in seconds; -1 when absent. It wins over
    // the connection's ConnectionTimeout, as with ADO.
    int connectTimeout = -1;
};

// Throws DatabaseError for what cannot be expressed: integrated (Windows)
// security, a provider other than SQL Server's, a string without a server, or a
// value the driver cannot read back (for FreeTDS: one holding "};").
OdbcConnectionString translateConnectionString(const QString &ado, const SqlServerDriver &driver);

// The SQL Server driver of this machine: "FreeTDS" when the driver manager knows
// that name, else the driver library's path.
SqlServerDriver installedSqlServerDriver();

// True when the string names an ODBC Driver=, DSN= or FileDSN=, and so reaches
// the driver manager as it is written. Text that cannot be read is not one.
bool isOdbcConnectionString(const QString &text);

// How the driver that an ODBC string names reads braces: FreeTDS's rule when it
// names FreeTDS (by name or by its library) or, off Windows, a data source (set
// up for FreeTDS there); the ODBC rule otherwise.
BraceQuoting braceQuotingOf(const QString &odbcText);

// The value as the driver reads it back: in braces when it holds ";", starts
// with "{" or has blanks at either end. Nothing when the driver cannot read it
// back (FreeTDS: a value holding "};").
std::optional<QString> quoteOdbcValue(const QString &value, BraceQuoting quoting);
