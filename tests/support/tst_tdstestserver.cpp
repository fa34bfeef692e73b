// The test server checked with a second client: FreeTDS's tsql, which talks TDS
// through libtds alone (no ODBC), at every protocol version the server speaks.
#include "TdsTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Runs tsql as a separate process against the server and checks both what tsql printed and what
// the server recorded.
class TstTdsTestServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listAndBackup_data();
    void listAndBackup();
    void loginRefused();
    void backupErrors_data();
    void backupErrors();

private:
    struct Result
    {
        int exitCode = -1;
        QString output;
    };
    // Feeds the batches on stdin, each followed by go, and returns the exit code with stdout and
    // stderr merged.
    Result tsql(const TdsTestServer &server, const QString &version, const QString &user,
                const QString &password, const QStringList &batches);
};

void TstTdsTestServer::initTestCase()
{
    // Every case needs tsql, so without it the whole suite is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("tsql")).isEmpty())
        QSKIP("tsql is not installed (Debian package freetds-bin)");
}

TstTdsTestServer::Result TstTdsTestServer::tsql(const TdsTestServer &server, const QString &version,
                                                const QString &user, const QString &password,
                                                const QStringList &batches)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TDSVER picks the protocol version that tsql asks for; the UTF-8 locale lets it print names
    // such as Gestão unchanged.
    environment.insert(QStringLiteral("TDSVER"), version);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    // Merged, so error messages written to stderr appear in output in order with the rest.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("tsql"),
                  {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                   QString::number(server.port()), QStringLiteral("-U"), user, QStringLiteral("-P"),
                   password});
    QString script;
    for (const QString &batch : batches)
        script += batch + u"\ngo\n"_qs;
    script += u"exit\n"_qs;
    process.write(script.toUtf8());
    process.closeWriteChannel();
    // After 60 seconds the process is killed; a crash or kill yields -1, which no normal exit
    // gives.
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

void TstTdsTestServer::listAndBackup_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("loginMajor");
    // loginMajor is the top byte of the version the server recorded from LOGIN7, e.g. 0x74000004
    // >> 24 is 0x74.
    QTest::newRow("TDS 7.1") << u"7.1"_qs << 0x71;
    QTest::newRow("TDS 7.2") << u"7.2"_qs << 0x72;
    QTest::newRow("TDS 7.3") << u"7.3"_qs << 0x73;
    QTest::newRow("TDS 7.4") << u"7.4"_qs << 0x74;
}

void TstTdsTestServer::listAndBackup()
{
    QFETCH(QString, version);
    QFETCH(int, loginMajor);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"Segredo;1"_qs);
    server.addDatabase(u"Vendas"_qs);
    server.addDatabase(u"Gestão"_qs);
    const QString file = folder.filePath(u"Vendas.BAK"_qs);
    // STATS = 50 gives two progress steps, 50 and 100 percent; the same statement runs twice so
    // that INIT can be checked.
    const QString backup =
        u"BACKUP DATABASE [Vendas] TO DISK = N'%1' WITH INIT, STATS = 50, NAME = N'x'"_qs.arg(file);

    const Result result =
        tsql(server, version, u"sa"_qs, u"Segredo;1"_qs,
             {u"SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME"_qs, backup, backup});

    QCOMPARE(result.exitCode, 0);
    // The names in the server's order, accents intact.
    const QStringList names = {u"Gestão"_qs, u"master"_qs, u"model"_qs,
                               u"msdb"_qs,   u"tempdb"_qs, u"Vendas"_qs};
    // at moves past each found name, so the names must appear in this order; each is matched as a
    // whole line.
    qsizetype at = 0;
    for (const QString &name : names) {
        const qsizetype found = result.output.indexOf(u'\n' + name + u'\n', at);
        QVERIFY2(found >= 0, qPrintable(name + u" missing in:\n"_qs + result.output));
        at = found + 1;
    }
    QVERIFY2(result.output.contains(u"50 percent processed."_qs), qPrintable(result.output));
    QVERIFY(result.output.contains(u"100 percent processed."_qs));
    QVERIFY(result.output.contains(u"BACKUP DATABASE successfully processed"_qs));

    QCOMPARE(server.logins().size(), 1);
    QCOMPARE(int(server.logins().first().tdsVersion >> 24), loginMajor);
    QVERIFY(server.logins().first().accepted);
    // tsql ends each batch with the line end typed before "go".
    QCOMPARE(server.statements(),
             QStringList({u"SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME\n"_qs,
                          backup + u'\n', backup + u'\n'}));
    // INIT replaced the first backup set.
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Two runs WITH INIT leave a single backup set, where appending would have left two.
    QCOMPARE(written.readAll().count("BACKUP SET 'x' OF DATABASE 'Vendas'"), 1);
    // Both runs count as completed, even though the second replaced the file of the first.
    QCOMPARE(server.completedBackups(), 2);
}

void TstTdsTestServer::loginRefused()
{
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"certa"_qs);
    // A wrong password: the attempt must be recorded with the password sent and marked as not
    // accepted.
    const Result result = tsql(server, u"7.4"_qs, u"sa"_qs, u"errada"_qs, {u"SELECT 1"_qs});
    QVERIFY2(result.output.contains(u"Login failed for user 'sa'."_qs), qPrintable(result.output));
    QVERIFY(result.exitCode != 0);
    QCOMPARE(server.logins().size(), 1);
    QCOMPARE(server.logins().first().password, u"errada"_qs);
    QVERIFY(!server.logins().first().accepted);
    // The rejected client never sent its batch, so no statement is recorded.
    QVERIFY(server.statements().isEmpty());
}

void TstTdsTestServer::backupErrors_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("messages");
    // A folder under the temp directory that no case creates, to provoke the device-open error.
    const QString missing = QDir::tempPath() + u"/no-such-folder-copias/Vendas.BAK"_qs;
    QTest::newRow("unknown database")
        << u"BACKUP DATABASE [Stock] TO DISK = N'/tmp/Stock.BAK' WITH INIT"_qs
        << QStringList{u"Msg 911 (severity 16, state 11)"_qs,
                       u"Database 'Stock' does not exist. Make sure that the name is entered "
                       "correctly."_qs,
                       u"Msg 3013 (severity 16, state 1)"_qs,
                       u"BACKUP DATABASE is terminating abnormally."_qs};
    QTest::newRow("missing folder")
        << u"BACKUP DATABASE [Vendas] TO DISK = N'%1' WITH INIT"_qs.arg(missing)
        << QStringList{u"Msg 3201"_qs,
                       u"Cannot open backup device '%1'. Operating system error 3(The system "
                       "cannot find the path specified.)."_qs.arg(missing),
                       u"BACKUP DATABASE is terminating abnormally."_qs};
    // An undoubled ] ends the name after a, leaving b as unexpected text.
    QTest::newRow("bracket not doubled") << u"BACKUP DATABASE [a]b] TO DISK = N'/tmp/a]b.BAK'"_qs
                                         << QStringList{u"Incorrect syntax near 'b'."_qs};
}

void TstTdsTestServer::backupErrors()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, messages);
    TdsTestServer server;
    server.addLogin(u"sa"_qs, u"x"_qs);
    server.addDatabase(u"Vendas"_qs);
    const Result result = tsql(server, u"7.4"_qs, u"sa"_qs, u"x"_qs, {statement});
    qsizetype at = 0;
    for (const QString &message : messages) {
        const qsizetype found = result.output.indexOf(message, at);
        QVERIFY2(found >= 0, qPrintable(message + u" missing in:\n"_qs + result.output));
        // Each message must start after the end of the previous one, so the order is checked too,
        // e.g. the 911 text before 3013.
        at = found + message.size();
    }
    // None of these failing statements may count as a completed backup.
    QCOMPARE(server.completedBackups(), 0);
}

// A QCoreApplication is enough, since these cases show no widget.
QTEST_GUILESS_MAIN(TstTdsTestServer)
#include "tst_tdstestserver.moc"
