/*
 * Translates ADO connection strings to ODBC for the SQL Server driver and answers questions about
 * ODBC strings. Every entry point parses through parseAdo, which tries FreeTDS's brace reading
 * first, then the doubled-brace rule, and throws DatabaseError for text that neither accepts.
 * translateConnectionString passes strings that already name Driver, DSN or FileDSN through
 * unchanged. For any other string it maps synonyms onto canonical keys, checks the provider,
 * security, server, port and time-out, and rebuilds the string. The values are quoted with
 * quoteOdbcValue, using the rule of the driver that installedSqlServerDriver found.
 */
#include "ConnectionStringTranslation.h"

#include "DatabaseError.h"

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <optional>

#include <sql.h>
#include <sqlext.h>

namespace {

// One keyword and its value, in the order written; repeated keywords are kept, and the callers
// decide which occurrence counts.
struct Item
{
    QString key; // lower case, inner blanks collapsed
    QString value;
};

// Every parse and validation failure is raised here as a DatabaseError that carries no native
// number.
[[noreturn]] void fail(const QString &description)
{
    throw DatabaseError(description);
}

// Only blanks, then ";" or the end, from position i on.
bool endsValue(const QString &text, qsizetype i)
{
    // Used after a '}' to tell a closing brace from one inside the value.
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i >= text.size() || text[i] == u';';
}

// OLE DB syntax: key=value pairs separated by ";", values optionally quoted with
// ' or " (the quote doubled inside) or, as ODBC writes them, wrapped in braces,
// read as the driver reads them: FreeTDS ends a braced value at the first "}"
// that ";" (or the end) follows, Microsoft's drivers read "}}" as one "}".
QList<Item> parseAdo(const QString &text, BraceQuoting braces)
{
    QList<Item> items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Keyword: up to "=", where "==" stands for a "=" inside the keyword.
        QString key;
        // A ';' met before any '=' ends the keyword without a value.
        while (i < n && text[i] != u';') {
            if (text[i] == u'=') {
                if (i + 1 < n && text[i + 1] == u'=') {
                    key += u'=';
                    i += 2;
                    continue;
                }
                break;
            }
            key += text[i++];
        }
        // Collapsing inner blanks makes "Initial   Catalog" match "initial catalog" in the synonym
        // table.
        key = key.simplified().toLower();
        // Empty segments such as ";;" or a trailing ';' are skipped, while a named keyword without
        // '=' is an error. Example: "Server=x;;" gives one item, and "Server=x;Foo" fails on foo.
        if (i >= n || text[i] == u';') {
            if (!key.isEmpty())
                fail(QStringLiteral("A cadeia de ligação está mal formada: \"%1\" não tem valor.")
                         .arg(key));
            ++i;
            continue;
        }
        ++i; // "="
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'' || text[i] == u'{')) {
            const QChar open = text[i];
            const QChar close = open == u'{' ? QChar(u'}') : open;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == close) {
                    // Quote characters are always doubled inside their quotes; "}}" stands for one
                    // '}' only under the doubled-brace rule.
                    const bool doubles = close != u'}' || braces == BraceQuoting::DoubledClosingBrace;
                    if (doubles && i + 1 < n && text[i + 1] == close) {
                        value += close;
                        i += 2;
                        continue;
                    }
                    // FreeTDS reads a "}" that no ";" follows as part of the value.
                    if (close == u'}' && !endsValue(text, i + 1)) {
                        // Example under FreeTDS: in "{a}b}" the first '}' is followed by b, so it
                        // joins the value; the second ends the text and closes it, which gives
                        // a}b.
                        value += text[i++];
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            while (i < n && text[i].isSpace())
                ++i;
            // An unterminated quote, or anything but blanks between the closing quote and ';',
            // rejects the string: Password='x' y fails.
            if (!closed || (i < n && text[i] != u';'))
                fail(QStringLiteral("A cadeia de ligação está mal formada: as aspas do valor de "
                                    "\"%1\" não estão bem fechadas.")
                         .arg(key));
            // Quotes are stripped from the value, but braces stay, so the value keeps its ODBC
            // form.
            if (open == u'{')
                value = open + value + close; // ODBC text, kept as written
        } else {
            while (i < n && text[i] != u';')
                value += text[i++];
            // Unquoted values lose the blanks at both ends; inner blanks stay.
            value = value.trimmed();
        }
        // Skips the ';'; at the end of the text this only moves i past n, which ends the loop.
        ++i; // ";"
        // An item with an empty keyword, as in "=x", is dropped silently.
        if (!key.isEmpty())
            items.append({key, value});
    }
    return items;
}

// The string as either kind of driver reads it: FreeTDS's reading first.
QList<Item> parseAdo(const QString &text)
{
    // When FreeTDS's reading fails, the doubled-brace reading is tried. Example: "PWD={a}};b}"
    // fails under FreeTDS but gives a};b under the other rule. When both fail, the bare throw
    // rethrows the first reading's error, the one the outer handler caught.
    try {
        return parseAdo(text, BraceQuoting::FreeTds);
    } catch (const DatabaseError &) {
        try {
            return parseAdo(text, BraceQuoting::DoubledClosingBrace);
        } catch (const DatabaseError &) {
        }
        throw;
    }
}

bool isTrue(const QString &value)
{
    const QString v = value.trimmed().toLower();
    // Any other value, including false, no or an absent key, means a SQL Server login.
    return v == u"sspi" || v == u"true" || v == u"yes";
}

bool isSqlServerProvider(const QString &provider)
{
    const QString p = provider.trimmed().toLower();
    // Accepts the SQL Server providers with optional version digits and suffix, such as SQLNCLI11
    // or SQLOLEDB.1, and also MSDASQL.
    static const QRegularExpression known(
        QStringLiteral("^(sqloledb|sqlncli\\d*|msoledbsql\\d*|msdasql)(\\.\\d+)?$"));
    return known.match(p).hasMatch();
}

bool namesOdbcDriver(const QList<Item> &items)
{
    for (const Item &item : items) {
        if (item.key == u"driver" || item.key == u"dsn" || item.key == u"filedsn")
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> quoteOdbcValue(const QString &value, BraceQuoting quoting)
{
    // A '}' alone does not need braces, since an unbraced value runs to the next ';'.
    const bool needsBraces =
        value.contains(u';') || value.startsWith(u'{') || value != value.trimmed();
    if (!needsBraces)
        return value;
    // Example: a;b} becomes {a;b}}} under the doubled rule. Under FreeTDS it becomes {a;b}}: the
    // first '}' is followed by another and stays in the value, and the last one closes it.
    if (quoting == BraceQuoting::DoubledClosingBrace)
        return u'{' + QString(value).replace(u"}"_qs, u"}}"_qs) + u'}';
    // FreeTDS ends a braced value at the first "}" that a ";" follows.
    if (value.contains(u"};"_qs))
        return std::nullopt;
    return u'{' + value + u'}';
}

bool isOdbcConnectionString(const QString &text)
{
    try {
        // Unreadable text answers false instead of throwing.
        return namesOdbcDriver(parseAdo(text));
    } catch (const DatabaseError &) {
        return false;
    }
}

BraceQuoting braceQuotingOf(const QString &odbcText)
{
    QList<Item> items;
    try {
        // A parse failure leaves the list empty, which leads to the doubled-brace rule below.
        items = parseAdo(odbcText);
    } catch (const DatabaseError &) {
    }
    QString driver;
    bool dataSource = false;
    for (const Item &item : items) {
        if (item.key == u"driver")
            driver = item.value;
        else if (item.key == u"dsn" || item.key == u"filedsn")
            dataSource = true;
    }
    // The Driver value may be a name or a library path, so a substring test covers both "FreeTDS"
    // and a path containing tdsodbc.
    if (driver.contains(u"freetds"_qs, Qt::CaseInsensitive) ||
        driver.contains(u"tdsodbc"_qs, Qt::CaseInsensitive))
        return BraceQuoting::FreeTds;
#ifndef Q_OS_WIN
    if (driver.isEmpty() && dataSource)
        return BraceQuoting::FreeTds;
#endif
    return BraceQuoting::DoubledClosingBrace;
}

OdbcConnectionString translateConnectionString(const QString &ado, const SqlServerDriver &driver)
{
    const QList<Item> items = parseAdo(ado);

    // A string written for ODBC already is the driver manager's business. FreeTDS
    // keeps the closing brace of a value that ends the string ("PWD={x}" would
    // give "x}"): a ";" after it makes the brace close the value, as written.
    if (namesOdbcDriver(items)) {
        // The connect time-out is -1 on this path: an ODBC string is not searched for one, so the
        // connection's property applies.
        if (braceQuotingOf(ado) == BraceQuoting::FreeTds && ado.trimmed().endsWith(u'}'))
            return {ado.trimmed() + u';', -1};
        return {ado, -1};
    }

    // Last of a repeated keyword wins.
    QMap<QString, QString> values;
    // Keys outside this table are dropped. Because the table maps several keys onto one,
    // "Server=a;Data Source=b" ends with server b.
    static const QMap<QString, QString> synonyms = {
        {u"data source"_qs, u"server"_qs},
        {u"server"_qs, u"server"_qs},
        {u"address"_qs, u"server"_qs},
        {u"addr"_qs, u"server"_qs},
        {u"network address"_qs, u"server"_qs},
        {u"initial catalog"_qs, u"database"_qs},
        {u"database"_qs, u"database"_qs},
        {u"user id"_qs, u"uid"_qs},
        {u"uid"_qs, u"uid"_qs},
        {u"password"_qs, u"pwd"_qs},
        {u"pwd"_qs, u"pwd"_qs},
        {u"connect timeout"_qs, u"timeout"_qs},
        {u"connection timeout"_qs, u"timeout"_qs},
        {u"application name"_qs, u"app"_qs},
        {u"workstation id"_qs, u"wsid"_qs},
        {u"integrated security"_qs, u"sspi"_qs},
        {u"trusted_connection"_qs, u"sspi"_qs},
        {u"provider"_qs, u"provider"_qs},
        {u"port"_qs, u"port"_qs},
        {u"tds_version"_qs, u"tds_version"_qs},
        {u"encrypt"_qs, u"encrypt"_qs},
        {u"use encryption for data"_qs, u"encrypt"_qs},
    };
    for (const Item &item : items) {
        const auto it = synonyms.constFind(item.key);
        if (it != synonyms.constEnd())
            values[*it] = item.value;
    }

    // The provider is checked only when the string names one; a string with no provider goes on as
    // SQL Server.
    if (values.contains(u"provider"_qs) && !isSqlServerProvider(values[u"provider"_qs]))
        fail(QStringLiteral("O fornecedor \"%1\" não está disponível neste sistema; só o do SQL "
                            "Server (SQLOLEDB, SQLNCLI, MSOLEDBSQL).")
                 .arg(values[u"provider"_qs]));
    // Yes, True or SSPI are refused here, since only a SQL Server login with User ID and Password
    // can be sent.
    if (isTrue(values.value(u"sspi"_qs)))
        fail(QStringLiteral("A autenticação integrada do Windows (Integrated Security / "
                            "Trusted_Connection) não está disponível neste sistema; indique um "
                            "User ID e uma Password na cadeia de ligação."));

    QString server = values.value(u"server"_qs).trimmed();
    if (server.startsWith(u"tcp:"_qs, Qt::CaseInsensitive))
        server = server.mid(4).trimmed();
    QString port = values.value(u"port"_qs).trimmed();
    // Example: "tcp:db\inst, 1433" gives server db and port 1433. A port written after the comma
    // replaces any Port keyword, and "db\inst," with nothing after the comma keeps the instance
    // and sends no Port.
    if (const qsizetype comma = server.indexOf(u','); comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
        // An explicit port makes the instance lookup pointless.
        if (const qsizetype slash = server.indexOf(u'\\'); slash >= 0 && !port.isEmpty())
            server = server.left(slash);
    }
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        // toInt fails on anything that is not a whole integer, so "1433x" is refused; 0 and values
        // above 65535 are refused by range.
        if (!ok || number < 1 || number > 65535)
            fail(QStringLiteral("A porta \"%1\" da cadeia de ligação não é válida.").arg(port));
    }
    // The local machine, in the forms SQL Server's clients accept.
    {
        const qsizetype slash = server.indexOf(u'\\');
        const QString host = slash >= 0 ? server.left(slash) : server;
        // Example: ".\SQLEXPRESS" becomes "localhost\SQLEXPRESS", and "(LOCAL)" becomes
        // "localhost"; the instance part is kept as written.
        if (host == u"." || host.compare(u"(local)"_qs, Qt::CaseInsensitive) == 0)
            server = u"localhost"_qs + (slash >= 0 ? server.mid(slash) : QString());
    }
    // This also catches a server given only as a port, such as ",1433".
    if (server.isEmpty())
        fail(QStringLiteral("A cadeia de ligação não indica o servidor (Data Source ou Server)."));

    int timeout = -1;
    if (values.contains(u"timeout"_qs)) {
        bool ok = false;
        // 0 is accepted here and passed on as the login time-out, where it means no limit.
        timeout = values[u"timeout"_qs].trimmed().toInt(&ok);
        if (!ok || timeout < 0)
            fail(QStringLiteral("O Connect Timeout \"%1\" da cadeia de ligação não é válido.")
                     .arg(values[u"timeout"_qs]));
    }

    QStringList parts;
    auto add = [&](const QString &key, const QString &value) {
        // Every value goes through the driver's quoting, the Driver keyword included, so a library
        // path with a ';' or blanks at either end is braced.
        const std::optional<QString> quoted = quoteOdbcValue(value, driver.quoting);
        if (!quoted)
            fail(QStringLiteral("O valor de %1 na cadeia de ligação contém \"}\" seguido de "
                                "\";\", que o controlador de SQL Server deste sistema não "
                                "consegue ler: escolha um valor sem essa sequência.")
                     .arg(key));
        parts.append(key + u'=' + *quoted);
    };
    add(u"Driver"_qs, driver.keyword);
    add(u"Server"_qs, server);
    if (!port.isEmpty())
        add(u"Port"_qs, port);
    // The keys are written in this fixed order. Absent keys are left out, but a key given with an
    // empty value is still written: "Password=" gives "PWD=".
    for (const auto &[from, to] :
         {std::pair{u"database"_qs, u"Database"_qs}, std::pair{u"uid"_qs, u"UID"_qs},
          std::pair{u"pwd"_qs, u"PWD"_qs}, std::pair{u"app"_qs, u"APP"_qs},
          std::pair{u"wsid"_qs, u"WSID"_qs}}) {
        if (values.contains(from))
            add(to, values[from]);
    }
    if (driver.isFreeTds) {
        const QString encrypt = values.value(u"encrypt"_qs).trimmed().toLower();
        // Other Encrypt values, such as no or optional, add nothing and leave the driver's
        // default.
        if (encrypt == u"yes" || encrypt == u"true" || encrypt == u"mandatory" ||
            encrypt == u"strict")
            add(u"Encryption"_qs, u"require"_qs);
        // With the automatic version the driver falls back to an old login that can
        // hang for minutes against a new server.
        add(u"TDS_Version"_qs, values.value(u"tds_version"_qs, u"7.4"_qs));
        add(u"ClientCharset"_qs, u"UTF-8"_qs);
    }
    return {parts.join(u';'), timeout};
}

SqlServerDriver installedSqlServerDriver()
{
    // Asked afresh each time: the driver manager's lists may change while the
    // program runs, and an Open is rare.
    const SqlServerDriver driver = [] {
        // The fallback, used when the environment cannot be allocated or no driver named FreeTDS
        // is listed, is the library path from the build macro, read with FreeTDS's rules.
        SqlServerDriver found{QStringLiteral(COPIAS_TDSODBC_LIBRARY), BraceQuoting::FreeTds, true};
        SQLHENV env = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            return found;
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLWCHAR name[256];
        SQLWCHAR attributes[1024];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        // Walks the driver list from the first entry; the loop ends on SQL_NO_DATA or any failure.
        // A name longer than the buffer is truncated, and at most 255 units of it are read.
        while (SQL_SUCCEEDED(SQLDriversW(env, direction, name, 256, &nameLength, attributes, 1024,
                                         &attributesLength))) {
            direction = SQL_FETCH_NEXT;
            const QString driverName =
                QString::fromUtf16(reinterpret_cast<char16_t *>(name), qMin<int>(nameLength, 255));
            if (driverName.compare(u"FreeTDS"_qs, Qt::CaseInsensitive) == 0) {
                // The name as registered, in its own letter case, replaces the library path; the
                // quoting and isFreeTds stay the FreeTDS ones.
                found.keyword = driverName;
                break;
            }
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return found;
    }();
    return driver;
}
