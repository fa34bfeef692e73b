// The database layer: the ADO-to-ODBC connection string translation, and
// Connection/Recordset through the real FreeTDS ODBC driver against the test
// server.
#include "Connection.h"
#include "ConnectionStringTranslation.h"
#include "DatabaseError.h"
#include "Recordset.h"
#include "TdsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The two drivers translate() chooses between through the freeTds column; they differ in driver
// keyword and in how a closing brace inside a braced value is quoted.
const SqlServerDriver kFreeTds{u"FreeTDS"_qs, BraceQuoting::FreeTds, true};
const SqlServerDriver kMicrosoft{u"ODBC Driver 18 for SQL Server"_qs,
                                 BraceQuoting::DoubledClosingBrace, false};

// Sorted by NAME so databaseList can compare against a fixed order; databaseList also counts how
// often the server received this exact text.
const QString kListQuery = u"SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME"_qs;

// Builds e.g. "BACKUP DATABASE [Stock] TO DISK = N'/tmp/x/Stock.BAK' WITH INIT, STATS = 10"; the
// database name and path go in unescaped, so callers pass plain names.
QString backupStatement(const QString &database, const QString &file, int stats = 10)
{
    return u"BACKUP DATABASE [%1] TO DISK = N'%2' WITH INIT, STATS = %3"_qs.arg(database, file)
        .arg(stats);
}

// Runs `call` and returns the DatabaseError it raised; fails the test when it
// raised nothing.
template <typename Call> std::optional<DatabaseError> errorOf(Call call)
{
    // Catches only DatabaseError; when call returns normally the result is std::nullopt, so every
    // caller asserts on the optional itself.
    try {
        call();
    } catch (const DatabaseError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class TstDatabase : public QObject
{
    Q_OBJECT

private slots:
    void translate_data();
    void translate();
    void translateRefuses_data();
    void translateRefuses();

    void driverByNameOrLibraryPath();
    void unregisteredDriver();
    void valuesReachTheServer_data();
    void valuesReachTheServer();
    void openFailures_data();
    void openFailures();
    void longConnectionString();

    void databaseList();
    void backupDrainsEveryMessage();
    void streamedBackupOutlastsCommandTimeout();
    void silentServerTimesOut();
    void executeErrors_data();
    void executeErrors();
    void droppedConnection();

private:
    void openAsSa(Connection &connection, const TdsTestServer &server);
};

// Rows give the ADO input, which driver to translate for, the expected ODBC text, and the expected
// connect time-out, where -1 means none was given.
void TstDatabase::translate_data()
{
    QTest::addColumn<QString>("ado");
    QTest::addColumn<bool>("freeTds");
    QTest::addColumn<QString>("odbc");
    QTest::addColumn<int>("connectTimeout");

    // FreeTDS translations end with this tail unless the input names its own TDS_Version (that row
    // keeps 7.2) or is already ODBC syntax; the other-driver row gets no tail.
    const QString tail = u";TDS_Version=7.4;ClientCharset=UTF-8"_qs;
    QTest::newRow("provider, catalog, user, password")
        << u"Provider=SQLOLEDB.1;Data Source=SRV;Initial Catalog=Vendas;User ID=sa;Password=x"_qs
        << true << u"Driver=FreeTDS;Server=SRV;Database=Vendas;UID=sa;PWD=x"_qs + tail << -1;
    QTest::newRow("keywords in any case, blanks around")
        << u" provider = sqlncli11 ; SERVER = srv ; uid = a ; pwd = b ; "_qs << true
        << u"Driver=FreeTDS;Server=srv;UID=a;PWD=b"_qs + tail << -1;
    QTest::newRow("no provider, ODBC-style names")
        << u"Server=srv;Database=d;UID=a;PWD=b"_qs << true
        << u"Driver=FreeTDS;Server=srv;Database=d;UID=a;PWD=b"_qs + tail << -1;
    QTest::newRow("MSOLEDBSQL, Address") << u"Provider=MSOLEDBSQL19;Address=10.0.0.5"_qs << true
                                         << u"Driver=FreeTDS;Server=10.0.0.5"_qs + tail << -1;
    QTest::newRow("Addr") << u"Addr=h"_qs << true << u"Driver=FreeTDS;Server=h"_qs + tail << -1;
    QTest::newRow("Network Address")
        << u"Network Address=h"_qs << true << u"Driver=FreeTDS;Server=h"_qs + tail << -1;
    // The blank after the comma is trimmed and the port moves to its own Port keyword.
    QTest::newRow("host,port") << u"Data Source=10.0.0.5, 1500"_qs << true
                               << u"Driver=FreeTDS;Server=10.0.0.5;Port=1500"_qs + tail << -1;
    QTest::newRow("host\\instance") << u"Data Source=SRV\\SQLEXPRESS"_qs << true
                                    << u"Driver=FreeTDS;Server=SRV\\SQLEXPRESS"_qs + tail << -1;
    // With both an instance and a port, the instance is dropped and only host and port remain:
    // SRV\SQLEXPRESS,1500 becomes Server=SRV;Port=1500.
    QTest::newRow("host\\instance,port") << u"Data Source=SRV\\SQLEXPRESS,1500"_qs << true
                                         << u"Driver=FreeTDS;Server=SRV;Port=1500"_qs + tail << -1;
    // The tcp: prefix is stripped and (local) becomes localhost; a lone dot does the same while
    // keeping the instance.
    QTest::newRow("tcp: and (local)")
        << u"Data Source=tcp:(local),1433"_qs << true
        << u"Driver=FreeTDS;Server=localhost;Port=1433"_qs + tail << -1;
    QTest::newRow("dot with instance")
        << u"Data Source=.\\SQLEXPRESS"_qs << true
        << u"Driver=FreeTDS;Server=localhost\\SQLEXPRESS"_qs + tail << -1;
    // Server and Data Source count as one keyword, as do User ID and UID, so the later of each
    // pair wins: b and u2.
    QTest::newRow("last repeated keyword wins")
        << u"Server=a;Data Source=b;User ID=u1;UID=u2"_qs << true
        << u"Driver=FreeTDS;Server=b;UID=u2"_qs + tail << -1;
    // Outer double quotes go, a doubled quote becomes one, and because the value holds a semicolon
    // it is wrapped in braces: {a;b"c}.
    QTest::newRow("double quotes, doubled inside")
        << u"Server=s;Password=\"a;b\"\"c\""_qs << true
        << u"Driver=FreeTDS;Server=s;PWD={a;b\"c}"_qs + tail << -1;
    QTest::newRow("single quotes, doubled inside")
        << u"Server=s;Password='it''s'"_qs << true << u"Driver=FreeTDS;Server=s;PWD=it's"_qs + tail
        << -1;
    QTest::newRow("closing brace without semicolon stays plain")
        << u"Server=s;Password=a}b"_qs << true << u"Driver=FreeTDS;Server=s;PWD=a}b"_qs + tail
        << -1;
    // The value holds both } and ; but not "};" side by side, so FreeTDS can brace it unchanged.
    QTest::newRow("closing brace and semicolon apart")
        << u"Server=s;Password=\"a}b;c\""_qs << true
        << u"Driver=FreeTDS;Server=s;PWD={a}b;c}"_qs + tail << -1;
    // A value starting with { must be braced so the driver does not read it as already quoted.
    QTest::newRow("opening brace first") << u"Server=s;Password=\"{x\""_qs << true
                                         << u"Driver=FreeTDS;Server=s;PWD={{x}"_qs + tail << -1;
    QTest::newRow("blanks kept inside quotes")
        << u"Server=s;Password=\" x \""_qs << true << u"Driver=FreeTDS;Server=s;PWD={ x }"_qs + tail
        << -1;
    // The time-out is removed from the text and returned separately in connectTimeout.
    QTest::newRow("Connect Timeout taken out")
        << u"Server=s;Connect Timeout=30"_qs << true << u"Driver=FreeTDS;Server=s"_qs + tail << 30;
    QTest::newRow("TDS version named") << u"Server=s;TDS_Version=7.2"_qs << true
                                       << u"Driver=FreeTDS;Server=s;TDS_Version=7.2;"
                                          "ClientCharset=UTF-8"_qs
                                       << -1;
    QTest::newRow("application and workstation")
        << u"Server=s;Application Name=Copias;Workstation ID=PC1"_qs << true
        << u"Driver=FreeTDS;Server=s;APP=Copias;WSID=PC1"_qs + tail << -1;
    QTest::newRow("other OLE DB keywords dropped")
        << u"Provider=SQLOLEDB;Persist Security Info=False;Auto Translate=True;Data Source=s;"
           "Integrated Security=False;Packet Size=4096"_qs
        << true << u"Driver=FreeTDS;Server=s"_qs + tail << -1;
    QTest::newRow("encryption asked for")
        << u"Server=s;Encrypt=yes"_qs << true
        << u"Driver=FreeTDS;Server=s;Encryption=require"_qs + tail << -1;
    // Strings that name Driver= or DSN= are taken as ODBC already and pass through untouched,
    // braces and all.
    QTest::newRow("ODBC Driver= passes through")
        << u"Driver={ODBC Driver 18 for SQL Server};Server=x;UID=a;PWD={b;c}"_qs << true
        << u"Driver={ODBC Driver 18 for SQL Server};Server=x;UID=a;PWD={b;c}"_qs << -1;
    QTest::newRow("DSN= passes through")
        << u"DSN=Copias;UID=a;PWD=b"_qs << true << u"DSN=Copias;UID=a;PWD=b"_qs << -1;
    // For this driver a closing brace inside the value is doubled: "a;b}" becomes {a;b}} plus the
    // closing brace, {a;b}}}.
    QTest::newRow("Microsoft driver doubles the closing brace")
        << u"Server=s;Password=\"a;b}\""_qs << false
        << u"Driver=ODBC Driver 18 for SQL Server;Server=s;PWD={a;b}}}"_qs << -1;
}

// Both the text and the separated time-out must match, so a time-out left in the text or lost from
// the result fails.
void TstDatabase::translate()
{
    QFETCH(QString, ado);
    QFETCH(bool, freeTds);
    QFETCH(QString, odbc);
    QFETCH(int, connectTimeout);
    const OdbcConnectionString result =
        translateConnectionString(ado, freeTds ? kFreeTds : kMicrosoft);
    QCOMPARE(result.text, odbc);
    QCOMPARE(result.connectTimeout, connectTimeout);
}

// Each refused input maps to the exact Portuguese description the translation raises.
void TstDatabase::translateRefuses_data()
{
    QTest::addColumn<QString>("ado");
    QTest::addColumn<QString>("description");
    QTest::newRow("integrated security")
        << u"Provider=SQLOLEDB;Data Source=s;Integrated Security=SSPI"_qs
        << u"A autenticação integrada do Windows (Integrated Security / Trusted_Connection) não "
           "está disponível neste sistema; indique um User ID e uma Password na cadeia de "
           "ligação."_qs;
    QTest::newRow("trusted connection")
        << u"Server=s;Trusted_Connection=yes"_qs
        << u"A autenticação integrada do Windows (Integrated Security / Trusted_Connection) não "
           "está disponível neste sistema; indique um User ID e uma Password na cadeia de "
           "ligação."_qs;
    QTest::newRow("other provider")
        << u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"_qs
        << u"O fornecedor \"Microsoft.Jet.OLEDB.4.0\" não está disponível neste sistema; só o do "
           "SQL Server (SQLOLEDB, SQLNCLI, MSOLEDBSQL)."_qs;
    QTest::newRow("empty")
        << QString() << u"A cadeia de ligação não indica o servidor (Data Source ou Server)."_qs;
    // "};" is the one sequence FreeTDS brace quoting cannot carry, unlike the "a}b;c" and
    // other-driver rows in translate_data.
    QTest::newRow("value FreeTDS cannot read")
        << u"Server=s;Password=\"a};b\""_qs
        << u"O valor de PWD na cadeia de ligação contém \"}\" seguido de \";\", que o "
           "controlador de SQL Server deste sistema não consegue ler: escolha um valor sem essa "
           "sequência."_qs;
    QTest::newRow("bad port") << u"Server=s,abc"_qs
                              << u"A porta \"abc\" da cadeia de ligação não é válida."_qs;
    QTest::newRow("unclosed quote")
        << u"Server=s;Password=\"abc"_qs
        << u"A cadeia de ligação está mal formada: as aspas do valor de \"password\" não estão "
           "bem fechadas."_qs;
    // The keyword appears in lower case in the message even though the input wrote Password.
    QTest::newRow("keyword without value")
        << u"Server=s;Password"_qs
        << u"A cadeia de ligação está mal formada: \"password\" não tem valor."_qs;
    QTest::newRow("bad timeout")
        << u"Server=s;Connect Timeout=soon"_qs
        << u"O Connect Timeout \"soon\" da cadeia de ligação não é válido."_qs;
}

void TstDatabase::translateRefuses()
{
    QFETCH(QString, ado);
    QFETCH(QString, description);
    const auto error = errorOf([&] { translateConnectionString(ado, kFreeTds); });
    QVERIFY(error);
    QCOMPARE(error->description(), description);
    // what() must carry the same text as description(), in UTF-8, so code that only sees
    // std::exception reports the same message.
    QCOMPARE(QString::fromUtf8(error->what()), description);
}

// Debian's tdsodbc registers the name FreeTDS; without it the driver is named by
// its library, and connecting works the same. The driver manager reads its
// configuration once per process, so that case runs in a child process.
void TstDatabase::driverByNameOrLibraryPath()
{
    // In the normal environment the installed driver is found by its registered name.
    QCOMPARE(installedSqlServerDriver().keyword, u"FreeTDS"_qs);

    // An empty configuration folder leaves the driver manager with no registered drivers, and the
    // second variable lets unregisteredDriver run instead of skipping.
    QTemporaryDir emptyConfiguration;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ODBCSYSINI"_qs, emptyConfiguration.path());
    environment.insert(u"COPIAS_UNREGISTERED_DRIVER"_qs, u"1"_qs);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this same test binary with only the unregisteredDriver function selected.
    child.start(QCoreApplication::applicationFilePath(), {u"unregisteredDriver"_qs});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    // A skip would also exit with 0, so the PASS line is required as well.
    QVERIFY2(output.contains("PASS   : TstDatabase::unregisteredDriver()"), output.constData());
}

void TstDatabase::unregisteredDriver()
{
    if (qEnvironmentVariableIsEmpty("COPIAS_UNREGISTERED_DRIVER"))
        QSKIP("runs in a child process of driverByNameOrLibraryPath");
    const SqlServerDriver driver = installedSqlServerDriver();
    // Without a registration, the driver keyword falls back to an absolute path ending in
    // libtdsodbc.so.
    QVERIFY2(driver.keyword.endsWith(u"libtdsodbc.so"_qs), qPrintable(driver.keyword));
    QVERIFY(QFileInfo(driver.keyword).isAbsolute());
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    Connection connection;
    openAsSa(connection, server);
    QVERIFY(connection.isOpen());
}

// Uses a server-side cursor and 20-second connection and command time-outs; callers must have
// added the sa login with password Segredo, which is hard-coded here.
void TstDatabase::openAsSa(Connection &connection, const TdsTestServer &server)
{
    connection.setCursorLocation(Connection::adUseServer);
    connection.setConnectionTimeout(20);
    connection.setCommandTimeout(20);
    connection.Open(server.adoConnectionString(u"sa"_qs, u"Segredo"_qs), {}, {}, -1);
}

// The quoting is checked against the driver itself: the server sees what the
// user wrote.
void TstDatabase::valuesReachTheServer_data()
{
    // Each password stresses one of the quoting rules from translate_data, now judged by what the
    // server actually received.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"sa"_qs << u"Segredo"_qs;
    QTest::newRow("semicolon") << u"sa"_qs << u"a;b"_qs;
    QTest::newRow("closing brace") << u"sa"_qs << u"a}b"_qs;
    QTest::newRow("closing brace at the end, semicolon") << u"sa"_qs << u"x;a}"_qs;
    QTest::newRow("opening brace first") << u"sa"_qs << u"{x"_qs;
    QTest::newRow("braces and semicolon") << u"sa"_qs << u"{a}b;c}"_qs;
    QTest::newRow("blanks at the ends") << u"sa"_qs << u" x "_qs;
    QTest::newRow("quotes and equals") << u"sa"_qs << u"a\"b'c=d"_qs;
    QTest::newRow("accents") << u"joão"_qs << u"ação€"_qs;
    QTest::newRow("user with semicolon") << u"do;mínio"_qs << u"x"_qs;
}

void TstDatabase::valuesReachTheServer()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    TdsTestServer server;
    server.addLogin(user, password);
    Connection connection;
    connection.setConnectionTimeout(20);
    connection.Open(server.adoConnectionString(user, password));
    QVERIFY(connection.isOpen());
    // One recorded login means the driver connected on the first attempt, and user and password
    // must arrive exactly as written.
    QCOMPARE(server.logins().size(), 1);
    QCOMPARE(server.logins().first().user, user);
    QCOMPARE(server.logins().first().password, password);
    QCOMPARE(server.logins().first().tdsVersion, 0x74000004u);
    connection.Close();
    QVERIFY(!connection.isOpen());
}

// Covers a refused login, a port that refuses connections, and a login slower than the time-out;
// the last gives no native error numbers.
void TstDatabase::openFailures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("loginDelayMs");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QList<int>>("nativeErrors");
    QTest::newRow("login refused")
        << u"errada"_qs << false << 0
        << u"Login failed for user 'sa'. Unable to connect to data source"_qs << QList<int>{18456};
    QTest::newRow("port refuses connections")
        << u"Segredo"_qs << true << 0
        << u"Unable to connect: Adaptive Server is unavailable or does not exist Unable to "
           "connect to data source"_qs
        << QList<int>{20009};
    QTest::newRow("login slower than the connection time-out")
        << u"Segredo"_qs << false << 5000 << u"Timeout expired Unable to connect to data source"_qs
        << QList<int>{};
}

void TstDatabase::openFailures()
{
    QFETCH(QString, password);
    QFETCH(bool, refuse);
    QFETCH(int, loginDelayMs);
    QFETCH(QString, description);
    QFETCH(QList<int>, nativeErrors);
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    server.setRefuseConnections(refuse);
    server.setLoginDelay(loginDelayMs);
    Connection connection;
    // One second, so the row whose login is delayed 5,000 ms times out quickly.
    connection.setConnectionTimeout(1);
    const auto error =
        errorOf([&] { connection.Open(server.adoConnectionString(u"sa"_qs, password)); });
    QVERIFY(error);
    QCOMPARE(error->description(), description);
    QCOMPARE(error->nativeErrors(), nativeErrors);
    // A failed Open must leave the connection closed.
    QVERIFY(!connection.isOpen());
}

// The string's length once went to the driver as a 16-bit count, negative past
// 32,767 characters.
void TstDatabase::longConnectionString()
{
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    // Already ODBC syntax, so it passes through untranslated; the 40,000-character Description
    // pushes the length past 32,767.
    const QString text =
        u"Driver=%1;Server=127.0.0.1;Port=%2;UID=sa;PWD=Segredo;TDS_Version=7.4;Description=%3"_qs
            .arg(installedSqlServerDriver().keyword)
            .arg(server.port())
            .arg(QString(40000, u'x'));
    Connection connection;
    connection.setConnectionTimeout(20);
    const auto error = errorOf([&] { connection.Open(text); });
    // On failure the driver's description becomes the test message.
    QVERIFY2(!error, error ? qPrintable(error->description()) : "");
    QVERIFY(connection.isOpen());
    QCOMPARE(server.logins().size(), 1);
}

void TstDatabase::databaseList()
{
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    server.addDatabase(u"Vendas"_qs);
    // With the server's own master, model, msdb and tempdb, seven names come back.
    server.addDatabase(u"Gestão Comercial"_qs);
    server.addDatabase(u"Stock"_qs);
    Connection connection;
    openAsSa(connection, server);

    Recordset records;
    records.Open(kListQuery, connection, Recordset::adOpenKeyset, Recordset::adLockOptimistic, -1);
    QVERIFY(!records.Bof());
    QVERIFY(!records.Eof());
    QStringList names;
    while (!records.Eof()) {
        names.append(records.Fields(u"NAME"_qs).toString());
        // Field lookup ignores case: "name" and "NAME" give the same value.
        QCOMPARE(records.Fields(u"name"_qs), records.Fields(u"NAME"_qs));
        records.MoveNext();
    }
    // The expected order ignores case: Stock falls between msdb and tempdb.
    QCOMPARE(names, QStringList({u"Gestão Comercial"_qs, u"master"_qs, u"model"_qs, u"msdb"_qs,
                                 u"Stock"_qs, u"tempdb"_qs, u"Vendas"_qs}));
    // Walking off the end sets Eof but leaves Bof false.
    QVERIFY(!records.Bof());
    // At the end there is no current row.
    auto error = errorOf([&] { records.MoveNext(); });
    QVERIFY(error);
    QVERIFY(error->description().startsWith(u"Não há registo atual"_qs));
    // Reading a field with no current row also raises a DatabaseError.
    QVERIFY(errorOf([&] { records.Fields(u"NAME"_qs); }));
    records.Close();

    // An unknown column, and the connection free for the next statement.
    records.Open(kListQuery, connection, Recordset::adOpenKeyset, Recordset::adLockOptimistic);
    error = errorOf([&] { records.Fields(u"ID"_qs); });
    QVERIFY(error);
    QCOMPARE(error->description(), u"Não existe nenhum campo com o nome ou o número pedido."_qs);
    records.Close();
    QTemporaryDir folder;
    // The backup on the same connection succeeds only if the closed recordset released it; two
    // Opens mean the list query reached the server twice.
    connection.Execute(backupStatement(u"Stock"_qs, folder.filePath(u"Stock.BAK"_qs)));
    QVERIFY(QFile::exists(folder.filePath(u"Stock.BAK"_qs)));
    QCOMPARE(server.statements().count(kListQuery), 2);
}

// Each progress message comes as a result of its own; stopping at the first one
// would cancel the backup and leave no file.
void TstDatabase::backupDrainsEveryMessage()
{
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    // The Vendas backup is set up to run for 500 and report its progress along the way.
    server.addDatabase(u"Vendas"_qs, TdsTestServer::Backup::lasting(500));
    QTemporaryDir folder;
    const QString file = folder.filePath(u"Vendas.BAK"_qs);
    Connection connection;
    openAsSa(connection, server);

    connection.Execute(backupStatement(u"Vendas"_qs, file, 10));

    QCOMPARE(server.completedBackups(), 1);
    // No attention was sent, so the client never cancelled the backup while reading its messages.
    QCOMPARE(server.attentionCount(), 0);
    QVERIFY(QFile::exists(file));
    // The server saw only the backup itself, so Open sent no statement the server records.
    QCOMPARE(server.statements(), QStringList{backupStatement(u"Vendas"_qs, file, 10)});
    // INIT: a second run leaves one backup set.
    connection.Execute(backupStatement(u"Vendas"_qs, file, 10));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // After two runs the file holds a single backup set, since WITH INIT overwrites it.
    QCOMPARE(written.readAll().count("BACKUP SET"), 1);
}

// FreeTDS counts the command time-out as silence between packets: a backup that
// keeps reporting its progress runs longer than the time-out and still succeeds.
void TstDatabase::streamedBackupOutlastsCommandTimeout()
{
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    // The backup runs for 2,500 while reporting progress, longer than the one-second command
    // time-out set below.
    server.addDatabase(u"Vendas"_qs, TdsTestServer::Backup::lasting(2500));
    QTemporaryDir folder;
    const QString file = folder.filePath(u"Vendas.BAK"_qs);
    Connection connection;
    openAsSa(connection, server);
    // Set after Open, so it governs only the Execute that follows.
    connection.setCommandTimeout(1);

    connection.Execute(backupStatement(u"Vendas"_qs, file, 10));

    QVERIFY(QFile::exists(file));
    QCOMPARE(server.attentionCount(), 0);
}

void TstDatabase::silentServerTimesOut()
{
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    // Vendas stays silent for 10,000 before answering, far beyond the one-second command time-out.
    server.addDatabase(u"Vendas"_qs, TdsTestServer::Backup::silentFor(10000));
    // Stock is backed up afterwards to show the connection still works.
    server.addDatabase(u"Stock"_qs);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"Vendas.BAK"_qs);
    Connection connection;
    openAsSa(connection, server);
    connection.setCommandTimeout(1);

    QElapsedTimer clock;
    clock.start();
    const auto error = errorOf([&] { connection.Execute(backupStatement(u"Vendas"_qs, file)); });
    QVERIFY(error);
    QCOMPARE(error->description(), u"Timeout expired Operation was cancelled"_qs);
    // Exactly one attention means the time-out cancelled the statement once, and no backup file
    // was written.
    QCOMPARE(server.attentionCount(), 1);
    QVERIFY(!QFile::exists(file));

    // The cancelled statement leaves the connection usable.
    QVERIFY(connection.isOpen());
    connection.Execute(backupStatement(u"Stock"_qs, folder.filePath(u"Stock.BAK"_qs)));
    QVERIFY(QFile::exists(folder.filePath(u"Stock.BAK"_qs)));
}

// The %1 in each statement becomes the temporary folder; the description holds each server message
// in turn, separated by a blank, and nativeErrors their numbers in the same order.
void TstDatabase::executeErrors_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QList<int>>("nativeErrors");
    QTest::newRow("unknown database")
        << u"BACKUP DATABASE [Stock] TO DISK = N'%1/Stock.BAK' WITH INIT"_qs
        << u"Database 'Stock' does not exist. Make sure that the name is entered correctly. "
           "BACKUP DATABASE is terminating abnormally."_qs
        << QList<int>{911, 3013};
    QTest::newRow("missing folder")
        << u"BACKUP DATABASE [Vendas] TO DISK = N'%1/none/Vendas.BAK' WITH INIT"_qs
        << u"Cannot open backup device '%1/none/Vendas.BAK'. Operating system error 3(The "
           "system cannot find the path specified.). BACKUP DATABASE is terminating "
           "abnormally."_qs
        << QList<int>{3201, 3013};
    QTest::newRow("failure after progress")
        << u"BACKUP DATABASE [Falha] TO DISK = N'%1/Falha.BAK' WITH INIT, STATS = 10"_qs
        << u"Write on \"%1/Falha.BAK\" failed: 112(There is not enough space on the disk.) "
           "BACKUP DATABASE is terminating abnormally."_qs
        << QList<int>{3202, 3013};
    // The unbalanced bracket in [a]b] gives one syntax error and no second message.
    QTest::newRow("syntax") << u"BACKUP DATABASE [a]b] TO DISK = N'%1/x.BAK'"_qs
                            << u"Incorrect syntax near 'b'."_qs << QList<int>{102};
}

void TstDatabase::executeErrors()
{
    QFETCH(QString, statement);
    QFETCH(QString, description);
    QFETCH(QList<int>, nativeErrors);
    QTemporaryDir folder;
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo"_qs);
    server.addDatabase(u"Vendas"_qs);
    // Falha fails with error 3202 after progress, naming the real folder path so the description
    // can be compared exactly.
    server.addDatabase(u"Falha"_qs,
                       TdsTestServer::Backup::failing(
                           200, 3202,
                           u"Write on \"%1/Falha.BAK\" failed: 112(There is not enough space "
                           "on the disk.)"_qs.arg(folder.path())));
    Connection connection;
    openAsSa(connection, server);

    const auto error = errorOf([&] { connection.Execute(statement.arg(folder.path())); });
    QVERIFY(error);
    // Only descriptions that mention the path get the folder filled in.
    if (description.contains(u"%1"_qs))
        description = description.arg(folder.path());
    QCOMPARE(error->description(), description);
    QCOMPARE(error->nativeErrors(), nativeErrors);
    // No file may remain, even when the failure came after progress messages.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    // The connection goes on.
    connection.Execute(backupStatement(u"Vendas"_qs, folder.filePath(u"Vendas.BAK"_qs)));
}

// A server that goes away: the statement fails, and does not hang.
void TstDatabase::droppedConnection()
{
    // The server lives on the heap so it can be destroyed while the connection is still open.
    auto server = std::make_unique<TdsTestServer>();
    server->addLogin(u"sa"_qs, u"Segredo"_qs);
    server->addDatabase(u"Vendas"_qs);
    Connection connection;
    openAsSa(connection, *server);
    // Destroying the server cuts the connection under the client.
    server.reset();
    QTemporaryDir folder;
    const auto error = errorOf([&] {
        connection.Execute(backupStatement(u"Vendas"_qs, folder.filePath(u"Vendas.BAK"_qs)));
    });
    QVERIFY(error);
    // The driver's text comes first, followed by the Portuguese sentence that reports the lost
    // connection.
    QVERIFY2(error->description().endsWith(u" Perdeu-se a ligação ao servidor."_qs),
             qPrintable(error->description()));
    // Close runs on the broken connection and must return without raising.
    connection.Close();
}

QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
