// V=S in the database step: after each backup the server is asked to read the
// backup file back, through the real FreeTDS ODBC driver and the test server.
#include "BackupStep.h"
#include "Job.h"
#include "ProgramFolder.h"
#include "RecordingView.h"
#include "RunLog.h"
#include "TdsTestServer.h"
#include "TextFile.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The heading the backup step writes first, same as in the backup tests.
const QString kHeading = QStringLiteral("Executar BACKUP's...");

} // namespace

class TestBackupVerify : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void statementText_data();
    void statementText();
    void verifiesEachBackupInOrder();
    void longVerificationThatReportsProgressIsNotCutShort();
    void withoutTheKeyNoRestoreIsSent();

private:
    // hasDatabases is set regardless of the list. verify and hasVerify both follow the argument,
    // as if V=S were present or the key absent.
    Job jobFor(const QStringList &databases, bool verify) const
    {
        Job job;
        job.databases = databases;
        job.databaseCount = int(databases.size());
        job.hasDatabases = true;
        job.backupFolder = folder();
        job.verify = job.hasVerify = verify;
        return job;
    }
    QString folder() const { return m_files->path() + u'/'; }

    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<TdsTestServer> m_server;
};

// The settings file is written once here because every case in this class connects the same way.
void TestBackupVerify::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid() && m_files->isValid());
    ProgramFolder::setPath(m_program->path());
    m_server = std::make_unique<TdsTestServer>();
    m_server->addLogin(u"sa"_qs, u"Segredo"_qs);
    m_server->addDatabase(u"Vendas"_qs);
    m_server->addDatabase(u"Compras"_qs);
    QVERIFY(TextFile::write(ProgramFolder::file(u"InstSS.txt"_qs),
                            m_server->adoConnectionString(u"sa"_qs, u"Segredo"_qs) + u"\r\n"_qs));
}

void TestBackupVerify::statementText_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("backupFolder");
    QTest::addColumn<QString>("statement");
    QTest::newRow("plain name")
        << u"Vendas"_qs << u"D:\\Bak\\"_qs
        << u"RESTORE VERIFYONLY FROM DISK = N'D:\\Bak\\Vendas.BAK' WITH STATS = 10"_qs;
    // Unlike BACKUP, the verify statement has no bracketed name, so ']' stays single; only
    // apostrophes in the folder and name are doubled.
    QTest::newRow("apostrophes doubled, brackets kept")
        << u"A]b'c"_qs << u"E:\\D'Ávila\\"_qs
        << u"RESTORE VERIFYONLY FROM DISK = N'E:\\D''Ávila\\A]b''c.BAK' WITH STATS = 10"_qs;
}

void TestBackupVerify::statementText()
{
    QFETCH(QString, database);
    QFETCH(QString, backupFolder);
    QFETCH(QString, statement);
    QCOMPARE(VerifyStatementText(database, backupFolder), statement);
}

// Each database's RESTORE VERIFYONLY is sent right after its BACKUP, before the next database's
// BACKUP. Stock's failed backup gets no verification. Compras backs up, then fails verification
// with error 3189, and the server's text goes on its own line. failed stays false.
void TestBackupVerify::verifiesEachBackupInOrder()
{
    // Stock has no backup (missing database), Compras fails its verification:
    // both lines end " Erro!" with the server's words; Vendas passes.
    m_server->setBackup(u"Compras"_qs, TdsTestServer::Backup::failingVerify(
                                           3189, u"Damage to the backup set was detected."_qs));
    const Job job = jobFor({u"Vendas"_qs, u"Stock"_qs, u"Compras"_qs}, true);
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    BackupDatabases(job, log, failed);

    QCOMPARE(view.lines(),
             QStringList({kHeading, u"  >Vendas... OK!"_qs, u"  >Stock... Erro!"_qs,
                          u"Database 'Stock' does not exist. Make sure that the name is entered "
                          "correctly. BACKUP DATABASE is terminating abnormally."_qs,
                          u"  >Compras... Erro!"_qs,
                          u"Damage to the backup set was detected. VERIFY DATABASE is "
                          "terminating abnormally."_qs}));
    QVERIFY(!failed);
    const QString dir = folder();
    // The list has five statements, not six, because no RESTORE was sent for Stock.
    QCOMPARE(m_server->statements(),
             QStringList(
                 {u"BACKUP DATABASE [Vendas] TO DISK = N'%1Vendas.BAK'  WITH INIT, "
                  "RESTART, STATS = 10, NOFORMAT,  NAME = N'TRV_BK_ Vendas',  "
                  "DESCRIPTION = N'Copiada pelo Trevanto'"_qs.arg(dir),
                  u"RESTORE VERIFYONLY FROM DISK = N'%1Vendas.BAK' WITH STATS = 10"_qs.arg(dir),
                  BackupStatementText(u"Stock"_qs, dir), BackupStatementText(u"Compras"_qs, dir),
                  u"RESTORE VERIFYONLY FROM DISK = N'%1Compras.BAK' WITH STATS = 10"_qs.arg(dir)}));
}

// The command time-out counts silence: a verification that takes three times
// as long but reports its progress ends " OK!".
void TestBackupVerify::longVerificationThatReportsProgressIsNotCutShort()
{
    // The verification takes about three times the 1 in BackupTimeouts{240, 1} but sends progress.
    m_server->setBackup(u"Vendas"_qs, TdsTestServer::Backup::verifyingFor(3000));
    const Job job = jobFor({u"Vendas"_qs}, true);
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    BackupDatabases(job, log, failed, BackupTimeouts{240, 1});

    QCOMPARE(view.lines(), QStringList({kHeading, u"  >Vendas... OK!"_qs}));
    // No cancellation was sent, so the command time-out never fired.
    QCOMPARE(m_server->attentionCount(), 0);
}

// With verify false only BACKUP statements are sent, one per database, in job order.
void TestBackupVerify::withoutTheKeyNoRestoreIsSent()
{
    const Job job = jobFor({u"Vendas"_qs, u"Compras"_qs}, false);
    RecordingView view;
    RunLog log(view);
    bool failed = true;

    BackupDatabases(job, log, failed);

    QCOMPARE(view.lines(),
             QStringList({kHeading, u"  >Vendas... OK!"_qs, u"  >Compras... OK!"_qs}));
    QCOMPARE(m_server->statements(), QStringList({BackupStatementText(u"Vendas"_qs, folder()),
                                                  BackupStatementText(u"Compras"_qs, folder())}));
}

QTEST_GUILESS_MAIN(TestBackupVerify)
#include "tst_backupverify.moc"
