// The database backup step through the real FreeTDS ODBC driver against the
// test server: the run-screen lines, the files the server writes, the exact
// statements it receives, and when the step counts as failed.
#include "BackupStep.h"
#include "ConnectionStringTranslation.h"
#include "Job.h"
#include "ProgramFolder.h"
#include "RecordingView.h"
#include "RunLog.h"
#include "ScrambledPassword.h"
#include "StopRequest.h"
#include "TdsTestServer.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The first run-screen line of every backup run. It appears even when the settings are missing or
// a stop is requested at once, so each expected list starts with it.
const QString kHeading = QStringLiteral("Executar BACKUP's...");

// Fills only the fields the backup step reads, and derives the count and flag from the list so
// they agree: three names give databaseCount 3 and hasDatabases true, and an empty list gives 0
// and false.
Job jobFor(const QStringList &databases, const QString &backupFolder)
{
    Job job;
    job.databases = databases;
    job.databaseCount = int(databases.size());
    job.hasDatabases = !databases.isEmpty();
    job.backupFolder = backupFolder;
    return job;
}

} // namespace

class TstBackupStep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void statementText_data();
    void statementText();

    void backsUpEachDatabaseAndGoesOnAfterAFailure();
    void noConnectionSettings();
    void failuresBeforeConnecting_data();
    void failuresBeforeConnecting();
    void scrambledPasswordAccepted();
    void scrambledPasswordInEitherSyntax_data();
    void scrambledPasswordInEitherSyntax();
    void stopRequests_data();
    void stopRequests();
    void silentServerTimesOutAndNextDatabaseIsTried();
    void awkwardNamesReachTheServerEscaped();
    void folderWithoutSeparator();

private:
    void writeSettings(const QString &connectionString);
    // The trailing '/' matters because the step joins folder and name as they are. Without it,
    // folderWithoutSeparator gets a file named "BakVendas.BAK".
    QString folder() const { return m_files->path() + u'/'; }

    // ProgramFolder points here in init(), so InstSS.txt, the settings file, lives in this folder.
    std::unique_ptr<QTemporaryDir> m_program;
    // The server writes the .BAK files here; the tests check which files exist afterwards.
    std::unique_ptr<QTemporaryDir> m_files;
    // Records logins, statements, cancellations (attentions) and open sessions, so the tests can
    // check what actually reached the server.
    std::unique_ptr<TdsTestServer> m_server;
};

void TstBackupStep::init()
{
    // A stop left over from stopRequests would make every later BackupDatabases return Stopped
    // straight away.
    StopRequest::reset();
    m_program = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid() && m_files->isValid());
    // This must come before writeSettings, which finds InstSS.txt through ProgramFolder.
    ProgramFolder::setPath(m_program->path());
    m_server = std::make_unique<TdsTestServer>();
    // Only this login and the databases Vendas and Compras exist. Any other name, such as Stock,
    // makes the server answer BACKUP with a missing-database error.
    m_server->addLogin(u"sa"_qs, u"Segredo"_qs);
    m_server->addDatabase(u"Vendas"_qs);
    m_server->addDatabase(u"Compras"_qs);
}

void TstBackupStep::writeSettings(const QString &connectionString)
{
    // Writes one CRLF-ended line. noConnectionSettings skips this call so that the file is absent.
    QVERIFY(TextFile::write(ProgramFolder::file(u"InstSS.txt"_qs), connectionString + u"\r\n"_qs));
}

// Inside the brackets only ']' is doubled, and inside N'...' literals only apostrophes are, so
// A]b'c becomes [A]]b'c] but 'A]b''c'. The folder is never bracketed; only its apostrophes are
// doubled.
void TstBackupStep::statementText_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("backupFolder");
    QTest::addColumn<QString>("statement");
    QTest::newRow("plain name")
        << u"Vendas"_qs << u"D:\\Bak\\"_qs
        << u"BACKUP DATABASE [Vendas] TO DISK = N'D:\\Bak\\Vendas.BAK'  WITH INIT, RESTART, "
           "STATS = 10, NOFORMAT,  NAME = N'TRV_BK_ Vendas',  DESCRIPTION = N'Copiada pelo "
           "Trevanto'"_qs;
    QTest::newRow("bracket and apostrophe in the name")
        << u"A]b'c"_qs << u"D:\\Bak\\"_qs
        << u"BACKUP DATABASE [A]]b'c] TO DISK = N'D:\\Bak\\A]b''c.BAK'  WITH INIT, RESTART, "
           "STATS = 10, NOFORMAT,  NAME = N'TRV_BK_ A]b''c',  DESCRIPTION = N'Copiada pelo "
           "Trevanto'"_qs;
    QTest::newRow("apostrophe in the folder")
        << u"Stock"_qs << u"E:\\D'Ávila\\"_qs
        << u"BACKUP DATABASE [Stock] TO DISK = N'E:\\D''Ávila\\Stock.BAK'  WITH INIT, RESTART, "
           "STATS = 10, NOFORMAT,  NAME = N'TRV_BK_ Stock',  DESCRIPTION = N'Copiada pelo "
           "Trevanto'"_qs;
    // The folder has no trailing backslash, so "D:\Bak" + " Vendas" gives "D:\Bak Vendas.BAK".
    // NAME shows two blanks because the template already puts one after its prefix.
    QTest::newRow("blank kept in front of the name")
        << u" Vendas"_qs << u"D:\\Bak"_qs
        << u"BACKUP DATABASE [ Vendas] TO DISK = N'D:\\Bak Vendas.BAK'  WITH INIT, RESTART, "
           "STATS = 10, NOFORMAT,  NAME = N'TRV_BK_  Vendas',  DESCRIPTION = N'Copiada pelo "
           "Trevanto'"_qs;
}

void TstBackupStep::statementText()
{
    QFETCH(QString, database);
    QFETCH(QString, backupFolder);
    QFETCH(QString, statement);
    // Pure text building, so it is checked without connecting.
    QCOMPARE(BackupStatementText(database, backupFolder), statement);
}

// Stock does not exist, so its BACKUP fails and the server's message goes on its own line. Compras
// is still backed up, and the outcome is Incomplete rather than AllBackedUp. failed starts true
// and ends false, so a failure of one database does not set it.
void TstBackupStep::backsUpEachDatabaseAndGoesOnAfterAFailure()
{
    writeSettings(m_server->adoConnectionString(u"sa"_qs, u"Segredo"_qs));
    const Job job = jobFor({u"Vendas"_qs, u"Stock"_qs, u"Compras"_qs}, folder());
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    QCOMPARE(BackupDatabases(job, log, failed), BackupOutcome::Incomplete);

    QCOMPARE(view.lines(),
             QStringList({kHeading, u"  >Vendas... OK!"_qs, u"  >Stock... Erro!"_qs,
                          u"Database 'Stock' does not exist. Make sure that the name is entered "
                          "correctly. BACKUP DATABASE is terminating abnormally."_qs,
                          u"  >Compras... OK!"_qs}));
    QVERIFY(!failed);
    QVERIFY(QFile::exists(folder() + u"Vendas.BAK"_qs));
    QVERIFY(!QFile::exists(folder() + u"Stock.BAK"_qs));
    QVERIFY(QFile::exists(folder() + u"Compras.BAK"_qs));
    QCOMPARE(m_server->statements(), QStringList({BackupStatementText(u"Vendas"_qs, folder()),
                                                  BackupStatementText(u"Stock"_qs, folder()),
                                                  BackupStatementText(u"Compras"_qs, folder())}));
    // The progress bar: 1 of 3, 2 of 3, 3 of 3, and it stays visible.
    QCOMPARE(view.progressValues, QList<int>({0, 1, 2, 3}));
    // The maximum counts every database in the job, including the one that failed. progressValues
    // begins at 0 and advances once per database, whether it failed or not.
    QCOMPARE(view.progressMaximum, 3);
    QVERIFY(view.progressVisible);
    QVERIFY(!view.busy);
    // This polls because the server may see the session close only after BackupDatabases has
    // returned.
    QTRY_COMPARE(m_server->openSessions(), 0); // the step closed its connection
}

// With no InstSS.txt the step logs a message and returns before any login, so no file is written.
// This still counts as Incomplete, but failed is cleared, not set.
void TstBackupStep::noConnectionSettings()
{
    const Job job = jobFor({u"Vendas"_qs}, folder());
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    // Nothing was backed up: the exit status must not say otherwise.
    QCOMPARE(BackupDatabases(job, log, failed), BackupOutcome::Incomplete);

    QCOMPARE(view.lines(), QStringList({kHeading, u"Ligação ao Servidor não Definida."_qs}));
    QVERIFY(!failed);
    QVERIFY(!view.busy);
    QVERIFY(m_server->logins().isEmpty());
    QCOMPARE(QDir(m_files->path()).entryList(QDir::Files), QStringList());
}

// Two ways to fail before any statement is sent: the server rejects the wrong password "Errada",
// or refuse=true makes it refuse the connection. description is the driver's text, which is logged
// after " Erro!".
void TstBackupStep::failuresBeforeConnecting_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("description");
    QTest::newRow("login refused")
        << u"Errada"_qs << false
        << u"Login failed for user 'sa'. Unable to connect to data source"_qs;
    QTest::newRow("unreachable port")
        << u"Segredo"_qs << true
        << u"Unable to connect: Adaptive Server is unavailable or does not exist Unable to "
           "connect to data source"_qs;
}

void TstBackupStep::failuresBeforeConnecting()
{
    QFETCH(QString, password);
    QFETCH(bool, refuse);
    QFETCH(QString, description);
    writeSettings(m_server->adoConnectionString(u"sa"_qs, password));
    m_server->setRefuseConnections(refuse);
    const Job job = jobFor({u"Vendas"_qs, u"Compras"_qs}, folder());
    RecordingView view;
    RunLog log(view);
    bool failed = false;

    // Both BackupTimeouts values are kept small, so the failed connect ends quickly.
    QCOMPARE(BackupDatabases(job, log, failed, BackupTimeouts{5, 5}), BackupOutcome::Incomplete);

    // The " Erro!" line names no database because connecting comes before the per-database lines.
    // Unlike the per-database failures, this case sets failed.
    QCOMPARE(view.lines(), QStringList({kHeading, u" Erro!"_qs, description}));
    QVERIFY(failed);
    QVERIFY(!view.busy);
    // The progress bar is never shown when the connection cannot be made.
    QVERIFY(!view.progressVisible);
    QVERIFY(m_server->statements().isEmpty());
}

// PWD holds the scrambled form of Segredo. The login the server records shows that the step
// unscrambled it before sending, and only one login reaches the server.
void TstBackupStep::scrambledPasswordAccepted()
{
    writeSettings(
        u"Provider=SQLOLEDB;Data Source=127.0.0.1,%1;User ID=sa;PWD="_qs.arg(m_server->port()) +
        ScrambledPassword::scramble(u"Segredo"_qs));
    const Job job = jobFor({u"Vendas"_qs}, folder());
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    QCOMPARE(BackupDatabases(job, log, failed), BackupOutcome::AllBackedUp);

    QCOMPARE(view.lines(), QStringList({kHeading, u"  >Vendas... OK!"_qs}));
    QVERIFY(!failed);
    QCOMPARE(m_server->logins().size(), 1);
    QCOMPARE(m_server->logins().first().password, u"Segredo"_qs);
}

// The unscrambled password is quoted in the syntax of the string that reaches
// the driver: ADO's, or ODBC's for a string that names the driver itself.
void TstBackupStep::scrambledPasswordInEitherSyntax_data()
{
    // Each password holds characters that mean something in connection strings: ';' ends a value,
    // a leading '{' opens a braced value, and '}' closes one. Each row checks that the exact
    // password reaches the server.
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<QString>("password");
    QTest::newRow("ADO, leading brace") << false << u"{abc"_qs;
    QTest::newRow("ADO, brace, semicolon and quote") << false << u"{a;b\"c"_qs;
    QTest::newRow("ODBC, brace, semicolon and quote") << true << u"{a;b\"c"_qs;
    QTest::newRow("ODBC, semicolon") << true << u"a;b"_qs;
    QTest::newRow("ODBC, leading brace") << true << u"{abc"_qs;
    QTest::newRow("ODBC, closing brace inside") << true << u"x}y;z"_qs;
}

void TstBackupStep::scrambledPasswordInEitherSyntax()
{
    QFETCH(bool, odbc);
    QFETCH(QString, password);
    // A separate login carries this row's password, so the check compares exactly what the server
    // received.
    m_server->addLogin(u"copias"_qs, password);
    // The ODBC form names the installed driver and gives the port as its own key. The ADO form
    // uses Provider and puts the port after a comma in Data Source.
    const QString start =
        odbc ? u"Driver=%1;Server=127.0.0.1;Port=%2;UID=copias;TDS_Version=7.4;"_qs
                   .arg(installedSqlServerDriver().keyword)
                   .arg(m_server->port())
             : u"Provider=SQLOLEDB;Data Source=127.0.0.1,%1;User ID=copias;"_qs.arg(
                   m_server->port());
    // PWD comes last and holds only the scrambled text, so any quoting of the clear password is
    // left to the step.
    writeSettings(start + u"PWD="_qs + ScrambledPassword::scramble(password));
    const Job job = jobFor({u"Vendas"_qs}, folder());
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    const BackupOutcome outcome = BackupDatabases(job, log, failed, BackupTimeouts{10, 10});
    QCOMPARE(view.lines(), QStringList({kHeading, u"  >Vendas... OK!"_qs}));
    QCOMPARE(outcome, BackupOutcome::AllBackedUp);
    QCOMPARE(m_server->logins().size(), 1);
    QCOMPARE(m_server->logins().first().password, password);
}

namespace {
// Asks for a stop when the run screen shows a given text.
class StoppingView : public RecordingView
{
public:
    // The prefix of the run-screen text that triggers a stop; an empty value disables it.
    QString stopAt;
    void appendRunScreen(const QString &text) override
    {
        RecordingView::appendRunScreen(text);
        // The text is recorded first, so the line that triggered the stop still shows in lines().
        if (!stopAt.isEmpty() && text.startsWith(stopAt))
            StopRequest::request();
    }
};
} // namespace

// A stop is honoured before the connection is opened and between databases; a
// backup in progress is cancelled at its next progress message.
void TstBackupStep::stopRequests_data()
{
    // When the stop comes at the heading, nothing is sent. When it comes at the Vendas line, the
    // one BACKUP already running is cancelled and Compras is never tried. Both rows return
    // Stopped.
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("statements");
    QTest::newRow("before connecting") << kHeading << QStringList{kHeading} << 0;
    QTest::newRow("during the first backup")
        << u"  >Vendas"_qs
        << QStringList{kHeading, u"  >Vendas... Erro!"_qs, u"Operação cancelada."_qs} << 1;
}

void TstBackupStep::stopRequests()
{
    QFETCH(QString, stopAt);
    QFETCH(QStringList, lines);
    QFETCH(int, statements);
    // Makes the Vendas backup last long enough for the stop to arrive while it runs.
    m_server->setBackup(u"Vendas"_qs, TdsTestServer::Backup::lasting(5000));
    writeSettings(m_server->adoConnectionString(u"sa"_qs, u"Segredo"_qs));
    const Job job = jobFor({u"Vendas"_qs, u"Compras"_qs}, folder());
    StoppingView view;
    view.stopAt = stopAt;
    RunLog log(view);
    bool failed = true;

    QCOMPARE(BackupDatabases(job, log, failed), BackupOutcome::Stopped);
    // Cleared at once, so the stop cannot affect anything after this call.
    StopRequest::reset();

    QCOMPARE(view.lines(), lines);
    QVERIFY(!failed);
    QVERIFY(!view.busy);
    QCOMPARE(m_server->statements().size(), statements);
    QVERIFY(!QFile::exists(folder() + u"Compras.BAK"_qs));
    QVERIFY(!QFile::exists(folder() + u"Vendas.BAK"_qs));
    // One cancellation per statement sent: the running backup is interrupted, and the row that
    // stops before connecting sends none.
    QCOMPARE(m_server->attentionCount(), statements);
    QTRY_COMPARE(m_server->openSessions(), 0);
}

// Lento stays silent for longer than the 1 in BackupTimeouts{240, 1}. The command times out, one
// cancellation is sent, the timeout is logged as that database's error, and Vendas is still backed
// up.
void TstBackupStep::silentServerTimesOutAndNextDatabaseIsTried()
{
    m_server->addDatabase(u"Lento"_qs, TdsTestServer::Backup::silentFor(10000));
    writeSettings(m_server->adoConnectionString(u"sa"_qs, u"Segredo"_qs));
    const Job job = jobFor({u"Lento"_qs, u"Vendas"_qs}, folder());
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    // The outcome is not checked here; the case checks only the lines, the files and the
    // cancellation.
    BackupDatabases(job, log, failed, BackupTimeouts{240, 1});

    QCOMPARE(view.lines(),
             QStringList({kHeading, u"  >Lento... Erro!"_qs,
                          u"Timeout expired Operation was cancelled"_qs, u"  >Vendas... OK!"_qs}));
    QVERIFY(!failed);
    QVERIFY(!QFile::exists(folder() + u"Lento.BAK"_qs));
    QVERIFY(QFile::exists(folder() + u"Vendas.BAK"_qs));
    QCOMPARE(m_server->attentionCount(), 1);
}

// The name holds ']', an apostrophe and a non-ASCII letter, and the folder holds an apostrophe.
// The statement shows the escaped form, and the file's contents show that the server read the
// names back with single apostrophes.
void TstBackupStep::awkwardNamesReachTheServerEscaped()
{
    const QString name = u"Ven]das d'Ávila"_qs;
    m_server->addDatabase(name);
    const QString backupFolder = folder() + u"O'Neil/"_qs;
    // The step does not create the backup folder, so it is made here first.
    QVERIFY(QDir().mkpath(backupFolder));
    writeSettings(m_server->adoConnectionString(u"sa"_qs, u"Segredo"_qs));
    const Job job = jobFor({name}, backupFolder);
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    BackupDatabases(job, log, failed);

    QCOMPARE(view.lines(), QStringList({kHeading, u"  >Ven]das d'Ávila... OK!"_qs}));
    QCOMPARE(
        m_server->statements(),
        QStringList{u"BACKUP DATABASE [Ven]]das d'Ávila] TO DISK = N'%1O''Neil/Ven]das "
                    "d''Ávila.BAK'  WITH INIT, RESTART, STATS = 10, NOFORMAT,  NAME = "
                    "N'TRV_BK_ Ven]das d''Ávila',  DESCRIPTION = N'Copiada pelo Trevanto'"_qs.arg(
                        folder())});
    // On disk the file is named from the raw database name, not the escaped one.
    QFile written(backupFolder + name + u".BAK"_qs);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The backup set's name as the server read it.
    QVERIFY(QString::fromUtf8(written.readAll()).contains(u"'TRV_BK_ Ven]das d'Ávila'"_qs));
}

// The folder is joined to the name as it is: "<dir>/Bak" and Vendas name
// "<dir>/BakVendas.BAK".
void TstBackupStep::folderWithoutSeparator()
{
    writeSettings(m_server->adoConnectionString(u"sa"_qs, u"Segredo"_qs));
    const Job job = jobFor({u"Vendas"_qs}, m_files->path() + u"/Bak"_qs);
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    BackupDatabases(job, log, failed);

    QCOMPARE(view.lines(), QStringList({kHeading, u"  >Vendas... OK!"_qs}));
    // Confirms that no separator was added between the folder and the name.
    QVERIFY(QFile::exists(m_files->path() + u"/BakVendas.BAK"_qs));
}

QTEST_GUILESS_MAIN(TstBackupStep)
#include "tst_backupstep.moc"
