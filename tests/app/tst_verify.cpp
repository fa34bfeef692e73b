/*
 * Runs a copy of the program with the argument "verificar" against a TdsTestServer, and checks its
 * exit status and printed lines for each job in a data table. Before each test, init copies the
 * program into a fresh temporary folder. The test function then writes the job, connection
 * settings, source files, destination and history files, and snapshots the folder. After the run
 * it compares a new snapshot with the first, so the check must leave every file as it was. It also
 * scans the statements the server recorded and expects only queries.
 */
#include "ScratchMount.h"
#include "TdsTestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// "copias VERIFICAR" as an administrator runs it: the program copied into a
// folder with its job, settings and history, no display, the real ODBC driver
// against the test server.
class TestVerify : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void checksWithoutChangingAnything_data();
    void checksWithoutChangingAnything();
    void destinationFolderThatTakesNoFile();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // If the file cannot be opened, QVERIFY2 records the failure and returns from this helper
    // only, so the calling test goes on to its next step.
    void write(const QString &name, const QByteArray &content)
    {
        QFile f(path(name));
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName()));
        f.write(content);
    }
    // Every file under the folder but the program, with its content.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The program is skipped by file name at any depth, so the folder can be compared
            // without reading the binary.
            if (it.fileName() == u"copias")
                continue;
            QFile f(file);
            // Folders and unreadable files are recorded with a marker instead of their content, so
            // a newly created folder still shows up as an extra key.
            files.insert(file, it.fileInfo().isDir() || !f.open(QIODevice::ReadOnly)
                                   ? QByteArray("<pasta>")
                                   : f.readAll());
        }
        return files;
    }

    // Runs "copias verificar" with no display; its exit status, or -1.
    int check(QString *out, QString *err)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these three variables removed, the program starts as it would in a session with no
        // display.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(path("copias"), {"verificar"});
        // A run that takes over 60 seconds or crashes gives -1, which matches no row's status, so
        // the test fails instead of waiting forever.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

    // init replaces this folder before each test, and replacing it deletes the previous test's
    // folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVerify::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // COPIAS_BIN_DIR must name the folder of the built program, or the copy fails and so does
    // every test.
    const QString program = QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath("copias");
    QVERIFY2(QFile::copy(program, path("copias")), qPrintable(program));
}

void TestVerify::checksWithoutChangingAnything_data()
{
    QTest::addColumn<QString>("job"); // "{dir}" is the program's folder; empty: no job file
    QTest::addColumn<QByteArray>("atDestination"); // what destino/copia.zip holds
    QTest::addColumn<bool>("backupDenied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line"); // a line the check must write

    // A 22-byte end-of-central-directory record on its own, which makes a valid ZIP archive with
    // no entries.
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    // Vendas is an ordinary name and O'Brien has a quote in it. um.txt is named directly and also
    // matches *.txt. Most rows below change one line of this job so that only one check fails.
    const QString ready = QStringLiteral("T=Cópia\r\nB=Vendas\r\nB=O'Brien\r\nL={dir}/bak/\r\n"
                                         "F={dir}/dados/*.txt\r\nF={dir}/dados/um.txt\r\n"
                                         "D={dir}/destino/copia.zip\r\n");
    QTest::newRow("ready job") << ready << emptyZip << false << 0
                               << QStringLiteral("Tarefa pronta a executar.");
    // A null QByteArray means no copia.zip is written, which the check accepts with status 0.
    QTest::newRow("ready job, nothing at the destination yet")
        << ready << QByteArray() << false << 0
        << QStringLiteral(" >Destino {dir}/destino/copia.zip: ainda não existe; a execução cria-o");
    QTest::newRow("missing database")
        << QString(ready).replace("B=O'Brien", "B=Nenhuma") << emptyZip << false << 1
        << QStringLiteral("Erro> Base de dados Nenhuma: não existe no servidor");
    QTest::newRow("tempdb")
        << QString(ready).replace("B=O'Brien", "B=TempDB") << emptyZip << false << 1
        << QStringLiteral("Erro> Base de dados TempDB: o servidor não faz cópias desta base de "
                          "dados");
    QTest::newRow("login without backup rights")
        << ready << emptyZip << true << 1
        << QStringLiteral("Erro> Base de dados Vendas: o utilizador da ligação não tem permissão "
                          "para BACKUP DATABASE");
    QTest::newRow("wildcard that selects nothing")
        << QString(ready).replace("*.txt", "*.mdb") << emptyZip << false << 1
        << QStringLiteral("Erro> {dir}/dados/*.mdb: nenhum ficheiro corresponde");
    QTest::newRow("entry in a folder that does not exist")
        << QString(ready).replace("F={dir}/dados/um.txt", "F={dir}/nada/um.txt") << emptyZip
        << false << 1 << QStringLiteral("Erro> {dir}/nada/um.txt: a pasta {dir}/nada não existe");
    QTest::newRow("missing destination folder")
        << QString(ready).replace("D={dir}/destino/", "D={dir}/nada/") << emptyZip << false << 1
        << QStringLiteral("Erro> Pasta de destino {dir}/nada: não existe");
    QTest::newRow("not an archive at the destination")
        << ready << QByteArray("a folha de cálculo de alguém") << false << 1
        << QStringLiteral("Erro> O ficheiro de destino existente não é um arquivo ZIP: "
                          "{dir}/destino/copia.zip");
    // A ZIP file, but a document: the run would refuse it as well.
    QProcess python;
    // Builds a real ZIP whose only entry is [Content_Types].xml, the part that marks an Office
    // document. This needs python3 on the PATH; without it, waitForFinished fails the data
    // function.
    python.start("python3",
                 {"-c", "import io,sys,zipfile\n"
                        "b=io.BytesIO()\n"
                        "with zipfile.ZipFile(b,'w') as z: z.writestr('[Content_Types].xml','x')\n"
                        "sys.stdout.buffer.write(b.getvalue())"});
    QVERIFY(python.waitForFinished());
    QTest::newRow("an Office document at the destination")
        << ready << python.readAllStandardOutput() << false << 1
        << QStringLiteral("Erro> O ficheiro de destino existente não é um arquivo ZIP: "
                          "{dir}/destino/copia.zip");
    // "sem InstSS" acts as a flag: the test function leaves out InstSS.txt when the job contains
    // it. The database name itself plays no part.
    QTest::newRow("no connection settings")
        << QString(ready).replace("B=O'Brien", "B=sem InstSS") << emptyZip << false << 1
        << QStringLiteral("Erro> Ligação ao servidor: Ligação ao Servidor não Definida.");
    // An empty job means no copy.txt is written, and the expected status is 2, not 1.
    QTest::newRow("no job") << QString() << emptyZip << false << 2
                            << QStringLiteral("Erro> Sem configurações definidas: não existe "
                                              "{dir}/copy.txt");
    // The lowercase d and the X=? line make a malformed job. The row expects only the message
    // about the missing T= line.
    QTest::newRow("invalid job")
        << QStringLiteral("F={dir}/dados/*.txt\r\nd={dir}/destino/copia.zip\r\nX=?\r\n") << emptyZip
        << false << 2 << QStringLiteral("Erro> Configurações inválidas: falta a linha T= (título)");
}

void TestVerify::checksWithoutChangingAnything()
{
    QFETCH(QString, job);
    QFETCH(QByteArray, atDestination);
    QFETCH(bool, backupDenied);
    QFETCH(QString, line);

    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas");
    server.addDatabase("O'Brien");
    // The login is denied the right to back up, while both databases stay in place.
    if (backupDenied)
        server.denyBackup("copias");
    const bool settings = !job.contains("sem InstSS");
    if (settings)
        write("InstSS.txt", server.adoConnectionString("copias", "segredo").toUtf8() + "\r\n");
    for (const char *folder : {"dados", "destino", "bak"})
        QVERIFY(QDir(m_dir->path()).mkdir(folder));
    write("dados/um.txt", QByteArray(1000, 'a'));
    write("dados/dois.txt", QByteArray(2000, 'b'));
    // isNull tells a null QByteArray, meaning no file at all, apart from emptyZip, which is a real
    // file.
    if (!atDestination.isNull())
        write("destino/copia.zip", atDestination);
    if (!job.isEmpty())
        write("copy.txt", QString(job).replace("{dir}", m_dir->path()).toUtf8());
    // The history files exist before the run, so the snapshot comparison would catch any appended
    // line.
    write("LOG_LAST.txt", "última execução\r\n");
    write("LOG_COPY.txt", "historial\r\n");
    // The snapshot is taken after all setup and before the run, so only changes made by the check
    // show up.
    const QMap<QString, QByteArray> before = snapshot();

    QString out;
    QString err;
    const int status = check(&out, &err);
    // Anything written to standard error fails the test, even when the status is right.
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QTEST(status, "status");
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // The expected text must equal a whole output line once the folder path is put in for {dir}.
    QVERIFY2(lines.contains(line.replace("{dir}", m_dir->path())), qPrintable(out));
    // A name with a quote reaches the server intact, and its answer comes back.
    if (status == 0)
        QVERIFY2(lines.contains(" >Base de dados O'Brien: existe; o utilizador pode fazer BACKUP "
                                "DATABASE"),
                 qPrintable(out));
    // The last line says whether the job is ready.
    QCOMPARE(lines.last().startsWith("Tarefa pronta"), status == 0);

    // Nothing changed: no history, no archive, no probe file left behind.
    QCOMPARE(snapshot(), before);
    // Nothing but questions reached the server.
    for (const QString &statement : server.statements()) {
        // Collapsing whitespace and upper-casing means line breaks or lower case cannot hide a
        // BACKUP or RESTORE statement.
        const QString text = statement.simplified().toUpper();
        QVERIFY2(!text.startsWith("BACKUP") && !text.startsWith("RESTORE") &&
                     !text.contains("TO DISK") && !text.contains("FROM DISK"),
                 qPrintable(statement));
    }
    // The server's own count backs up the statement scan above.
    QCOMPARE(server.completedBackups(), 0);
}

// A folder that exists but takes no new file (read-only, as root sees it).
void TestVerify::destinationFolderThatTakesNoFile()
{
    // The mount makes the folder read-only even for root, which file permissions alone would not.
    // Where the mount cannot be made, the test is skipped.
    ScratchMount mount(path("destino"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    QVERIFY(mount.makeReadOnly());
    write("um.txt", "dados");
    write("copy.txt", QStringLiteral("T=x\r\nF={dir}/um.txt\r\nD={dir}/destino/copia.zip\r\n")
                          .replace("{dir}", m_dir->path())
                          .toUtf8());
    QString out;
    QString err;
    QCOMPARE(check(&out, &err), 1);
    // The message ends after ": " because the system's reason text that follows is not compared.
    const QString line =
        QStringLiteral("Erro> Pasta de destino %1: não é possível criar ficheiros: ")
            .arg(path("destino"));
    QVERIFY2(out.contains(line), qPrintable(out));
    // The last line counts exactly one failed check, the destination folder.
    QVERIFY2(out.trimmed().endsWith(QString::fromUtf8("falhou 1 verificação.")), qPrintable(out));
}

// The test runs under a QCoreApplication, so it needs no display of its own.
QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
