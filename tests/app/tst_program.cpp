#include "TdsTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program itself, copied into a folder of its own and started unattended
// on a machine with no display.
class TestProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void endsWhenNobodyCanWait_data();
    void endsWhenNobodyCanWait();
    void runsJobUnattended();
    void runsBothHalvesInOrder();

private:
    int run(QString *out = nullptr, QString *err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QDir::tempPath());
        p.start(m_dir->filePath("copias"), {"AUTO"});
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    void writeJob(const QByteArray &job)
    {
        QFile f(m_dir->filePath("copy.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(job);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestProgram::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString program = QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath("copias");
    QVERIFY2(QFile::copy(program, m_dir->filePath("copias")), qPrintable(program));
}

void TestProgram::endsWhenNobodyCanWait_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QString>("message");
    QTest::newRow("no job file") << QByteArray() << "Sem configurações definidas";
    QTest::newRow("invalid job") << QByteArray("F=/x\r\nD=/y.zip\r\n") << "Configurações inválidas";
}

void TestProgram::endsWhenNobodyCanWait()
{
    QFETCH(QByteArray, job);
    if (!job.isEmpty())
        writeJob(job);
    QString err;
    QCOMPARE(run(nullptr, &err), 1);
    QTEST(err.trimmed().split('\n').last(), "message");
}

void TestProgram::runsJobUnattended()
{
    QDir(m_dir->path()).mkdir("dados");
    for (const char *name : {"um.txt", "dois.txt", "três.txt"}) {
        QFile f(m_dir->filePath(QStringLiteral("dados/") + QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'x'));
    }
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=Cópia\r\nF=" + m_dir->filePath("dados/*.txt") + "\r\nD=" + zip + "\r\n").toUtf8());
    QString out;
    QCOMPARE(run(&out), 0);
    QVERIFY(out.contains("Copiar Ficheiros> " + zip));
    QVERIFY(out.contains(QString::fromUtf8("três.txt")));
    QVERIFY(out.contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««")));
    QVERIFY(QFile::exists(m_dir->filePath("LOG_LAST.txt")));
    QVERIFY(QFile::exists(m_dir->filePath("LOG_COPY.txt")));
    QCOMPARE(QProcess::execute("unzip", {"-tq", zip}), 0);
}

void TestProgram::runsBothHalvesInOrder()
{
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas");
    {
        QFile settings(m_dir->filePath("InstSS.txt"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(server.adoConnectionString("copias", "segredo").toUtf8() + "\r\n");
    }
    QDir(m_dir->path()).mkdir("bak");
    const QString backupFolder = m_dir->filePath("bak") + "/";
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=Cópia\r\nB=Vendas\r\nL=" + backupFolder + "\r\nF=" + backupFolder +
              "Vendas.BAK\r\nD=" + zip + "\r\n")
                 .toUtf8());
    QString out;
    QCOMPARE(run(&out), 0);
    const QStringList lines = out.split('\n');
    const qsizetype backup = lines.indexOf("  >Vendas... OK!");
    const qsizetype archive = lines.indexOf("Copiar Ficheiros> " + zip);
    QVERIFY2(backup > 0 && lines.at(backup - 1) == "Executar BACKUP's...", qPrintable(out));
    QVERIFY2(archive > backup, qPrintable(out));
    QVERIFY(out.contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««")));
    QCOMPARE(server.completedBackups(), 1);
    QProcess unzip;
    unzip.start("unzip", {"-Z1", zip});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(unzip.readAllStandardOutput().trimmed(), QByteArray("Vendas.BAK"));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
