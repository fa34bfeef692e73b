/*
 * Drives the copy window through whole runs in a temporary program folder, then checks the run
 * screen, the history files, the messages the gateway recorded and the ZIP archive as the external
 * unzip tool lists it. Each test writes a job file, copy.txt, of letter-prefixed lines, opens the
 * window, clicks OK and compares the result. init gives every test a fresh folder and queues "no"
 * answers, so a test that wants other answers resets the gateway and queues its own. Unattended
 * runs get no click. They are awaited until the window hides and are judged by their exit status.
 */
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "RunLock.h"
#include "ScratchMount.h"
#include "StopRequest.h"
#include "TdsTestServer.h"
#include "TestFiles.h"
#include "TextFile.h"
#include "WhenShown.h"
#include "frmCopia.h"
#include "frmInfoSS.h"
#include "principal.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Runs unzip with the given arguments, waits at most 60 seconds, and returns its standard output
// as non-empty lines. With -Z1 each line is one entry name. With -tq the exit code stored through
// exitCode is what the caller checks.
QStringList unzip(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess p;
    p.start("unzip", arguments);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    // SkipEmptyParts drops the empty piece after the final newline, so a one-entry listing
    // compares equal to a one-element list.
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

// Runs of the archive step driven through the real main window.
class TestArchiveRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void successfulRun();
    void successAnsweredYesClosesTheProgram();
    void missingEntriesStopShortOfTheResult_data();
    void missingEntriesStopShortOfTheResult();
    void archiverErrorStopsTheLoop();
    void oldArchiveSurvivesAFailedRun();
    void readOnlyDestinationFailsTheStep();
    void destinationFolderMissing();
    void wildcardAndDuplicateNames();
    void unattendedEndings_data();
    void unattendedEndings();
    void manyFilesUnattended();
    void oldArchiveNeverReachesTheNewOne_data();
    void oldArchiveNeverReachesTheNewOne();
    void existingDestination_data();
    void existingDestination();
    void stopBetweenEntries_data();
    void stopBetweenEntries();
    void stopWhileAskingOrIdle();
    void endingsInTheWindow_data();
    void endingsInTheWindow();
    void namesCannotForgeLines();
    void runOfAnotherProcessInTheFolder();

private:
    // The returned path is what the tests put straight into F= lines and expect to see echoed on
    // the run screen.
    QString makeFile(const QString &relative, const QByteArray &content = "conteúdo\n")
    {
        return writeTestFile(m_dir->path(), relative, content);
    }
    void writeJob(const QStringList &lines)
    {
        // Every line, the last one included, ends in CRLF.
        QVERIFY(TextFile::write(m_dir->filePath("copy.txt"), lines.join("\r\n") + "\r\n"));
    }
    // A loaded window, ready to run.
    std::unique_ptr<frmCopia> openWindow(frmCopia::Mode mode = frmCopia::Mode::Interactive)
    {
        auto window = std::make_unique<frmCopia>(mode);
        window->show();
        // An interactive window is awaited until OK is enabled, which shows it has loaded the job.
        // An unattended window is returned at once.
        if (mode == frmCopia::Mode::Interactive)
            [&] { QTRY_VERIFY(window->OKButton->isEnabled()); }();
        return window;
    }
    QStringList screenBody(frmCopia &window)
    {
        // Worked case: "h1\nh2\nh3\nA\nB\n" splits into h1, h2, h3, A, B and an empty string. The
        // empty last one is dropped, and mid(3) leaves A and B. The first three screen lines are
        // never compared.
        QStringList lines = window.EcrTxt->toPlainText().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.mid(3);
    }
    QString history(const QString &name)
    {
        return TextFile::read(m_dir->filePath(name)).value_or("<none>");
    }
    // Lives in "out", which init creates, so jobs writing here always have an existing folder.
    QString zipPath() const { return m_dir->filePath("out/copia.zip"); }

    // Replaced in every init. The previous QTemporaryDir is destroyed then, which removes the
    // previous test's folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestArchiveRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The job file, the history files and the lock file are all looked for in this folder, as the
    // tests that read them back show.
    ProgramFolder::setPath(m_dir->path());
    QDir().mkpath(m_dir->filePath("out"));
    // Interactive runs may ask or warn; answer "no" unless a test says otherwise.
    MessageGateway::reset();
    // Five "no" answers. A success notice answered "no" leaves the window open, which most tests
    // rely on in order to inspect it afterwards.
    MessageGateway::answerAhead(QList<bool>(5, false));
    // Clears a stop flag that an earlier stop test may have left set.
    StopRequest::reset();
}

void TestArchiveRun::successfulRun()
{
    // A database backed up by the server, then its backup file packed.
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas");
    // The server's connection string on one CRLF-terminated line. endingsInTheWindow writes an
    // empty file here to get the "empty settings" endings.
    QVERIFY(TextFile::write(m_dir->filePath("InstSS.txt"),
                            server.adoConnectionString("copias", "segredo") + "\r\n"));
    const QString bak = m_dir->filePath("Bak") + "/";
    QDir().mkpath(bak);
    const QString backup = bak + "Vendas.BAK";
    // B names the database, L the folder its backup goes to, F the backup file that is then
    // packed, and D the archive.
    writeJob({"T=Cópia diária", "B=Vendas", "L=" + bak, "F=" + backup, "D=" + zipPath()});
    auto window = openWindow();
    window->OKButton->click();

    // Thirty '=' characters, the rule printed above and below the closing banner.
    const QString rule(30, '=');
    // Expected order: backup header, one line per database, the archive header naming the
    // destination, then each F entry's path followed by its entry name, and finally the banner
    // between rules.
    QCOMPARE(
        screenBody(*window),
        (QStringList{"Executar BACKUP's...", "  >Vendas... OK!", "Copiar Ficheiros> " + zipPath(),
                     backup, "Vendas.BAK", rule, "»» CONCLUÍDA COM SUCESSO    ««", rule}));
    // Exactly one message, of kind 3: the success notice. The queued "no" answer is why the window
    // is still visible.
    QCOMPARE(MessageGateway::shown().size(), 1);
    QCOMPARE(MessageGateway::shown().at(0).message,
             QStringLiteral("Copias com sucesso. Termina Programa"));
    QCOMPARE(MessageGateway::shown().at(0).kind, 3);
    QVERIFY(window->isVisible());
    // After a success neither OK nor the Executar menu can start another run, and the progress bar
    // and panel are cleared.
    QVERIFY(!window->OKButton->isEnabled());
    QVERIFY(!window->mnuExecutar->isEnabled());
    QVERIFY(window->Barra->isHidden());
    QCOMPARE(window->panelText->text(), QString());

    // Both history files hold exactly what runLog recorded for the screen.
    const QString screen = window->runLog().content();
    QCOMPARE(history("LOG_LAST.txt"), screen);
    QCOMPARE(history("LOG_COPY.txt"), screen);

    int status = -1;
    // unzip exits with 0 only when every entry tests sound.
    unzip({"-tq", zipPath()}, &status);
    QCOMPARE(status, 0);
    // The backup is stored under its bare file name, not under the Bak folder path.
    QCOMPARE(unzip({"-Z1", zipPath()}), QStringList{"Vendas.BAK"});
}

void TestArchiveRun::successAnsweredYesClosesTheProgram()
{
    writeJob({"T=x", "F=" + makeFile("a.txt"), "D=" + zipPath()});
    auto window = openWindow();
    // This replaces the five "no" answers from init with a single "yes". Answering yes to the
    // success notice hides the window with exit status 0.
    MessageGateway::reset();
    MessageGateway::answerAhead({true});
    window->OKButton->click();
    QVERIFY(!window->isVisible());
    QCOMPARE(window->exitStatus(), 0);
}

void TestArchiveRun::missingEntriesStopShortOfTheResult_data()
{
    QTest::addColumn<QString>("entry");
    // Three malformed entries, each between two good files: a folder with no name, a name of
    // blanks, and a name with no folder separator. %1 becomes the test folder.
    QTest::newRow("blank name") << "%1/Bak/";
    QTest::newRow("blanks only") << "%1/Bak/   ";
    QTest::newRow("no separator") << "Vendas.BAK";
}

void TestArchiveRun::missingEntriesStopShortOfTheResult()
{
    QFETCH(QString, entry);
    entry.replace("%1", m_dir->path());
    const QString a = makeFile("a.txt"), b = makeFile("b.txt");
    writeJob({"T=x", "F=" + a, "F=" + entry, "F=" + b, "D=" + zipPath()});
    auto window = openWindow();
    window->OKButton->click();

    // The bad entry becomes one "Erro>" line and the loop carries on with b. No banner follows, no
    // message is shown and no history file is written.
    QCOMPARE(screenBody(*window), (QStringList{"Copiar Ficheiros> " + zipPath(), a, "a.txt",
                                               "Erro>" + entry + " não existe!", b, "b.txt"}));
    QCOMPARE(MessageGateway::shown().size(), 0);
    QVERIFY(!QFile::exists(m_dir->filePath("LOG_LAST.txt")));
    QVERIFY(!QFile::exists(m_dir->filePath("LOG_COPY.txt")));
    QVERIFY(!window->OKButton->isEnabled());
    QVERIFY(window->isVisible());
    // Both good files are archived despite the entry between them.
    QCOMPARE(unzip({"-Z1", zipPath()}), (QStringList{"a.txt", "b.txt"}));
}

void TestArchiveRun::archiverErrorStopsTheLoop()
{
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files << makeFile(QString("f%1.txt").arg(i));
    // Index 1, so the second of the five entries names a file that does not exist.
    files[1] = m_dir->filePath("nao-existe.txt");
    QStringList job{"T=x"};
    for (const QString &f : files)
        job << "F=" + f;
    job << "D=" + zipPath();
    writeJob(job);
    auto window = openWindow();
    window->OKButton->click();

    const QString rule(30, '=');
    // The loop stops at the missing file. f1 is the only file archived, and f3 to f5 never appear
    // on the screen.
    QCOMPARE(screenBody(*window), (QStringList{"Copiar Ficheiros> " + zipPath(), files[0], "f1.txt",
                                               files[1], "Sem ficheiros para compactar.", rule,
                                               "»»   PROCESSO COM FALHAS    ««", rule}));
    // The archiver's error is reported exactly once, as a kind-2 warning.
    QCOMPARE(MessageGateway::shown().size(), 1);
    QCOMPARE(MessageGateway::shown().at(0).title, QStringLiteral("Criação do Ficheiro ZIP"));
    QCOMPARE(MessageGateway::shown().at(0).kind, 2);
    QVERIFY(window->archiveFailed());
    QVERIFY(window->OKButton->isEnabled()); // as it was when the run started
    QVERIFY(window->Barra->isHidden());
    QCOMPARE(history("LOG_LAST.txt"), window->runLog().content());
    QCOMPARE(unzip({"-Z1", zipPath()}), QStringList{"f1.txt"});
}

// A run that leaves no new archive costs no old one.
void TestArchiveRun::oldArchiveSurvivesAFailedRun()
{
    // The literal is split because "\x04a..." would otherwise be read as one longer hex escape,
    // since 'a' is a hex digit.
    makeFile("out/copia.zip", "PK\x03\x04"
                              "arquivo antigo");
    writeJob({"T=x", "F=" + m_dir->filePath("nao-existe.txt"), "D=" + zipPath()});
    auto window = openWindow();
    window->OKButton->click();
    QVERIFY(window->archiveFailed());
    const QString rule(30, '=');
    // mid(2) skips the archive header and the missing path's line, leaving the lines that explain
    // the failure.
    QCOMPARE(screenBody(*window).mid(2),
             (QStringList{"Sem ficheiros para compactar.",
                          "O arquivo anterior ficou como estava: " + zipPath(), rule,
                          "»»   PROCESSO COM FALHAS    ««", rule}));
    QFile zip(zipPath());
    QVERIFY(zip.open(QIODevice::ReadOnly));
    QCOMPARE(zip.readAll(), QByteArray("PK\x03\x04"
                                       "arquivo antigo"));
    // No temporary or renamed copy is left beside the archive.
    QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::Files), QStringList{"copia.zip"});
}

void TestArchiveRun::readOnlyDestinationFailsTheStep()
{
    // The mount gives the test a folder it can make read-only. When the mount cannot be made, the
    // test is skipped with the mount's own error.
    ScratchMount mount(m_dir->filePath("ro"), "64k");
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    const QString destination = mount.folder() + "/copia.zip";
    // Written while the mount is still writable, so there is an old archive to keep.
    makeFile("ro/copia.zip", "PK\x03\x04"
                             "antigo");
    QVERIFY(mount.makeReadOnly());
    writeJob({"T=x", "F=" + makeFile("a.txt"), "D=" + destination});
    auto window = openWindow();
    window->OKButton->click();

    const QStringList body = screenBody(*window);
    // Six lines: the header, the cannot-create line, the kept-archive line, and the failure
    // block's rule, banner and rule. No per-file line is printed.
    QCOMPARE(body.size(), 6);
    // Only the prefix is compared, because the text after the colon is the system's own reason.
    QVERIFY2(
        body.at(1).startsWith("Não foi possível criar o ficheiro ZIP em " + mount.folder() + ": "),
        qPrintable(body.at(1)));
    QCOMPARE(body.at(2), "O arquivo anterior ficou como estava: " + destination);
    QCOMPARE(body.at(4), QStringLiteral("»»   PROCESSO COM FALHAS    ««"));
    QCOMPARE(history("LOG_LAST.txt"), window->runLog().content());
    QVERIFY(window->isVisible());
}

void TestArchiveRun::destinationFolderMissing()
{
    // The "nenhuma" folder is never created.
    writeJob({"T=x", "F=" + makeFile("a.txt"), "D=" + m_dir->filePath("nenhuma/copia.zip")});
    auto window = openWindow();
    window->OKButton->click();
    const QStringList body = screenBody(*window);
    QVERIFY(body.contains("Ficheiro de destino é inválido ou não está activo."));
    QVERIFY(body.contains("»»   PROCESSO COM FALHAS    ««"));
}

void TestArchiveRun::wildcardAndDuplicateNames()
{
    makeFile("dados/b.txt");
    makeFile("dados/a.txt");
    makeFile("dados/c.log");
    const QString same = makeFile("outra/a.txt", "outro conteúdo");
    // The wildcard matches a.txt and b.txt but not c.log. a.txt is then listed again, and another
    // a.txt comes from a different folder.
    writeJob({"T=x", "F=" + m_dir->filePath("dados/*.txt"), "F=" + m_dir->filePath("dados/a.txt"),
              "F=" + same, "D=" + zipPath()});
    auto window = openWindow();
    window->OKButton->click();
    QVERIFY(screenBody(*window).contains("»» CONCLUÍDA COM SUCESSO    ««"));

    const QStringList entries = unzip({"-Z1", zipPath()});
    // Three entries, with a.txt and b.txt first in that order. The repeated dados/a.txt adds
    // nothing. The other a.txt is kept under a relative path ending in outra/a.txt, so the same
    // bare name appears only once.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.mid(0, 2), (QStringList{"a.txt", "b.txt"}));
    QVERIFY2(entries.at(2).endsWith("outra/a.txt") && !entries.at(2).startsWith('/'),
             qPrintable(entries.at(2)));
    // Printing that entry's content proves it is the other folder's file.
    QCOMPARE(unzip({"-p", zipPath(), entries.at(2)}).join('\n'), QStringLiteral("outro conteúdo"));
}

void TestArchiveRun::unattendedEndings_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("status");
    // Exit status 0 only for success. Any failure ends with 1.
    QTest::newRow("success") << "b.txt" << 0;
    QTest::newRow("archiver error") << "nao-existe.txt" << 1;
    // Nobody can see the window to close it: it ends instead of waiting.
    QTest::newRow("blank entry") << "Bak/" << 1;
}

void TestArchiveRun::unattendedEndings()
{
    QFETCH(QString, second);
    makeFile("b.txt");
    writeJob({"T=x", "F=" + makeFile("a.txt"), "F=" + m_dir->filePath(second), "D=" + zipPath()});
    // Showing an unattended window is all it takes, with no click. The window hiding marks the end
    // of the run.
    frmCopia window(frmCopia::Mode::Unattended);
    window.show();
    QTRY_VERIFY(!window.isVisible());
    QTEST(window.exitStatus(), "status");
    QCOMPARE(MessageGateway::shown().size(), 0);
}

// With no display the run screen keeps only the run's end, but the history and
// standard output get every line, and every file is archived.
void TestArchiveRun::manyFilesUnattended()
{
    const int count = 2500;
    for (int i = 0; i < count; ++i)
        makeFile(QStringLiteral("muitos/f%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
    writeJob({"T=x", "F=" + m_dir->filePath("muitos/*.txt"), "D=" + zipPath()});
    frmCopia window(frmCopia::Mode::Unattended);
    window.show();
    // Sixty seconds, because 2500 files take much longer than the default wait.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
    QCOMPARE(window.exitStatus(), 0);

    // Every archived name is in the history, although the screen keeps only the end.
    const QStringList history = TextFile::splitLines(this->history("LOG_LAST.txt"));
    for (int i = 0; i < count; ++i)
        QVERIFY(history.contains(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
    QCOMPARE(history.mid(history.size() - 3),
             (QStringList{QString(30, '='), "»» CONCLUÍDA COM SUCESSO    ««", QString(30, '=')}));
    QCOMPARE(this->history("LOG_LAST.txt"), window.runLog().content());
    const QString screen = window.EcrTxt->toPlainText();
    // The last file archived, f2499.txt, comes right before the closing block.
    QVERIFY(screen.endsWith("f2499.txt\n" + QString(30, '=') +
                            "\n»» CONCLUÍDA COM SUCESSO    ««\n" + QString(30, '=') + "\n"));
    QCOMPARE(unzip({"-Z1", zipPath()}).size(), count);
    int status = -1;
    unzip({"-tq", zipPath()}, &status);
    QCOMPARE(status, 0);
}

// The file the run deletes is the file the archiver writes, however the
// destination is written, and the first add command starts a new archive even
// when a file appeared at the path after the deletion: nothing of an earlier
// archive reaches this one.
void TestArchiveRun::oldArchiveNeverReachesTheNewOne_data()
{
    QTest::addColumn<QString>("destination"); // %1: the archive's path
    QTest::addColumn<bool>("recreated");      // put back between deletion and first add
    // This row's template only flags the case. The test rewrites the whole path with every '/'
    // turned into '\', so "/t/out/copia.zip" becomes "\t\out\copia.zip".
    QTest::newRow("backslashes") << "\\%1" << false;
    QTest::newRow("blank in front") << " %1" << false;
    QTest::newRow("blank at the end") << "%1 " << false;
    QTest::newRow("re-created before the first add") << "%1" << true;
}

void TestArchiveRun::oldArchiveNeverReachesTheNewOne()
{
    QFETCH(QString, destination);
    QFETCH(bool, recreated);
    const QString a = makeFile("dados/a.txt", "novo");
    const QString b = makeFile("dados/b.txt", "novo b");
    // An earlier archive that holds this run's file under its plain and its
    // whole-path name, and a file this run does not list.
    const QString stale = m_dir->filePath("velho.zip");
    // Python builds the stale archive with three entries, each holding "velho": a.txt, a's whole
    // path without its leading slash, and antigo.txt. Any of them surviving would show in the
    // final listing.
    QCOMPARE(QProcess::execute("python3", {"-c",
                                           "import sys,zipfile\n"
                                           "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                           "    [z.writestr(n,'velho') for n in sys.argv[2:]]",
                                           stale, "a.txt", a.mid(1), "antigo.txt"}),
             0);
    const QString path = zipPath();
    if (!recreated)
        QVERIFY(QFile::copy(stale, path));
    QString written = destination.arg(path);
    // Any template starting with a backslash means "write the path with backslashes".
    if (written.startsWith('\\'))
        written = QString(path).replace('/', '\\');
    writeJob({"T=x", "F=" + a, "F=" + b, "D=" + written});
    auto window = openWindow();
    bool copied = false;
    if (recreated) {
        // The stale archive is copied back at the first ZipStart, after the deletion. The copied
        // flag makes sure it happens only once.
        connect(&window->Zipador, &ZipArchiver::ZipStart, this, [&] {
            if (!copied)
                copied = QFile::copy(stale, path);
        });
    }
    window->OKButton->click();

    // A re-created row counts only if the copy really landed.
    QVERIFY(!recreated || copied);
    QVERIFY2(screenBody(*window).contains("»» CONCLUÍDA COM SUCESSO    ««"),
             qPrintable(screenBody(*window).join('\n')));
    int status = -1;
    unzip({"-tq", path}, &status);
    QCOMPARE(status, 0);
    // Only this run's two files, with the new content, and none of the stale archive's entries.
    QCOMPARE(unzip({"-Z1", path}), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(unzip({"-p", path, "a.txt"}), QStringList{"novo"});
}

// Step 5 deletes only what is an archive: a slip that names another file
// leaves that file alone and ends the step.
void TestArchiveRun::existingDestination_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("line"); // empty: the run succeeds
    QTest::newRow("empty file") << QByteArray() << QString();
    // The first two successful rows begin like a ZIP archive and an empty ZIP archive. An empty
    // file is also accepted for deletion.
    QTest::newRow("ZIP archive") << QByteArray("PK\x03\x04rest") << QString();
    QTest::newRow("empty ZIP archive")
        << QByteArray("PK\x05\x06") + QByteArray(18, '\0') << QString();
    QTest::newRow("text file") << QByteArray("dados importantes\n")
                               << "O ficheiro de destino existente não é um arquivo ZIP: ";
    QTest::newRow("almost a signature")
        << QByteArray("PK\x03") << "O ficheiro de destino existente não é um arquivo ZIP: ";
    // Not renamed out of the way either.
    QTest::newRow("text file, archives kept")
        << QByteArray("dados importantes\n")
        << "O ficheiro de destino existente não é um arquivo ZIP: ";
}

void TestArchiveRun::existingDestination()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    makeFile("out/copia.zip", content);
    QStringList job{"T=x", "F=" + makeFile("a.txt"), "D=" + zipPath()};
    // G=3 is added only to rows whose tag contains "kept".
    if (QString(QTest::currentDataTag()).contains("kept"))
        job << "G=3";
    writeJob(job);
    auto window = openWindow();
    window->OKButton->click();

    const QStringList body = screenBody(*window);
    if (line.isEmpty()) {
        QVERIFY2(body.contains("»» CONCLUÍDA COM SUCESSO    ««"), qPrintable(body.join('\n')));
        QCOMPARE(unzip({"-Z1", zipPath()}), QStringList{"a.txt"});
        return;
    }
    const QString rule(30, '=');
    // The refusal names the path and is followed directly by the failure block. Nothing is
    // archived.
    QCOMPARE(body, (QStringList{"Copiar Ficheiros> " + zipPath(), line + zipPath(), rule,
                                "»»   PROCESSO COM FALHAS    ««", rule}));
    QCOMPARE(history("LOG_LAST.txt"), window->runLog().content());
    QFile kept(zipPath());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The file that is not an archive is left byte for byte, and no renamed copy appears beside
    // it.
    QCOMPARE(kept.readAll(), content);
    QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::Files), QStringList{"copia.zip"});
    QVERIFY(window->isVisible());
}

// A stop request between two entries ends the run like a failure, in both
// modes: a line, the failure block, the history, the program closed. (The
// archiver may also stop inside the entry in hand and say so itself.)
void TestArchiveRun::stopBetweenEntries_data()
{
    QTest::addColumn<bool>("unattended");
    QTest::newRow("interactive") << false;
    QTest::newRow("unattended") << true;
}

void TestArchiveRun::stopBetweenEntries()
{
    QFETCH(bool, unattended);
    const QString a = makeFile("a.txt"), b = makeFile("b.txt");
    writeJob({"T=x", "F=" + a, "F=" + b, "D=" + zipPath()});
    std::unique_ptr<frmCopia> window;
    if (!unattended) {
        window = openWindow();
        // The stop is requested at the first ZipStart, so at most the first entry is handled
        // before the request is seen.
        connect(&window->Zipador, &ZipArchiver::ZipStart, this, [] { StopRequest::request(); });
        window->OKButton->click();
    } else {
        window = std::make_unique<frmCopia>(frmCopia::Mode::Unattended);
        connect(&window->Zipador, &ZipArchiver::ZipStart, this, [] { StopRequest::request(); });
        window->show();
        // No click here: the run starts by itself and is awaited until it reports the
        // interruption.
        QTRY_VERIFY(window->runSequence().interrupted);
    }
    // Cleared so the request does not carry over into later tests.
    StopRequest::reset();

    QVERIFY(window->runSequence().interrupted);
    QVERIFY(!window->isVisible());
    QCOMPARE(MessageGateway::shown().size(), 0);
    const QStringList body = screenBody(*window);
    const QString rule(30, '=');
    QCOMPARE(body.mid(body.size() - 3),
             (QStringList{rule, "»»   PROCESSO COM FALHAS    ««", rule}));
    QVERIFY(!body.contains(b));
    // Either the run's own stop line, or the archiver's wording when it stopped inside the entry.
    QVERIFY2(body.contains("Cópia interrompida: foi pedido ao programa que terminasse.") ||
                 body.join('\n').contains("Cópia interrompida"),
             qPrintable(body.join('\n')));
    QCOMPARE(history("LOG_LAST.txt"), window->runLog().content());
    // An archive may or may not be left. If one is, it must test sound and lack b.txt.
    if (QFile::exists(zipPath())) {
        int status = -1;
        unzip({"-tq", zipPath()}, &status);
        QCOMPARE(status, 0);
        QVERIFY(!unzip({"-Z1", zipPath()}).contains("b.txt"));
    }
}

// The program's watch on stop requests: a run waiting in a message dialog is not
// held by it and ends as stopped; with no run in progress the program ends at
// once with status 1.
void TestArchiveRun::stopWhileAskingOrIdle()
{
    StopRequest::install();
    writeJob({"T=x", "F=" + m_dir->filePath("nao-existe.txt"), "F=" + makeFile("b.txt"),
              "D=" + zipPath()});
    auto window = openWindow();
    // The watch acts on whichever window oMainWindow points to.
    principal::oMainWindow = window.get();
    principal::watchStopRequests();
    MessageGateway::reset(); // the archiver's warning is a real dialog
    // The stop is requested while the archiver's warning dialog is on screen, so the run is
    // waiting in a dialog when it arrives.
    whenShown<frmInfoSS>([](frmInfoSS *) { StopRequest::request(); });
    window->OKButton->click();

    QVERIFY(window->runSequence().interrupted);
    QVERIFY(!window->isVisible());
    // The one message is that warning. It was not answered before the run ended as stopped.
    QCOMPARE(MessageGateway::shown().size(), 1);
    // The stop is said, as at every stop point, before the failure block.
    QCOMPARE(screenBody(*window).mid(3, 3),
             (QStringList{"Cópia interrompida: foi pedido ao programa que terminasse.",
                          QString(30, '='), "»»   PROCESSO COM FALHAS    ««"}));
    QCOMPARE(history("LOG_LAST.txt"), window->runLog().content());
    // A stopped run ends the program with status 1.
    QCOMPARE(principal::exitStatus(), 1);
    StopRequest::reset();

    // Idle: nothing runs, the window waits for a user.
    auto idle = openWindow();
    principal::oMainWindow = idle.get();
    // Status 0 before the request shows the status comes from the request alone.
    QCOMPARE(principal::exitStatus(), 0);
    StopRequest::request();
    QTRY_COMPARE(principal::exitStatus(), 1);
    // Cleared because idle is destroyed at the end of this test and must not be reached
    // afterwards.
    principal::oMainWindow = nullptr;
    StopRequest::reset();
}

// One rule for every ending: the success banner and the completion notice only
// when everything the job asked for was done; every failing archive step
// warns once, as the archiver's own errors do.
void TestArchiveRun::endingsInTheWindow_data()
{
    QTest::addColumn<QString>("database");  // B= line; empty: none
    QTest::addColumn<QString>("settings");  // "ok", "empty", "refused"
    QTest::addColumn<QString>("file");      // F= under the folder; empty: no archive part
    QTest::addColumn<bool>("verify");       // V=S
    QTest::addColumn<QByteArray>("atDestination"); // what the destination holds already
    QTest::addColumn<QString>("banner");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<int>("warnings");
    // Two banners exist: one when files were archived, one when only databases were backed up.
    const QString archived = "»» CONCLUÍDA COM SUCESSO    ««";
    const QString onlyDatabases = "»» CONCLUÍDO(S) COM SUCESSO ««";
    const QString failure = "»»   PROCESSO COM FALHAS    ««";
    QTest::newRow("all OK") << "Vendas" << "ok" << "a.txt" << false << QByteArray() << archived
                            << true << 0;
    QTest::newRow("databases only, all OK")
        << "Vendas" << "ok" << "" << false << QByteArray() << onlyDatabases << true << 0;
    // "Nenhuma" is not on the server, so its backup fails. No notice and no ZIP warning follow,
    // whether or not there are files.
    QTest::newRow("one database Erro!, with files")
        << "Nenhuma" << "ok" << "a.txt" << false << QByteArray() << failure << false << 0;
    QTest::newRow("one database Erro!, without files")
        << "Nenhuma" << "ok" << "" << false << QByteArray() << failure << false << 0;
    QTest::newRow("empty settings with databases")
        << "Vendas" << "empty" << "" << false << QByteArray() << failure << false << 0;
    QTest::newRow("empty settings, files archived")
        << "Vendas" << "empty" << "a.txt" << false << QByteArray() << failure << false << 0;
    QTest::newRow("server refused")
        << "Vendas" << "refused" << "" << false << QByteArray() << failure << false << 0;
    // Only the two archive-step failures, the missing file and the non-archive at the destination,
    // raise a ZIP warning.
    QTest::newRow("a file missing")
        << "" << "ok" << "falta.txt" << false << QByteArray() << failure << false << 1;
    QTest::newRow("verification failed")
        << "Estragada" << "ok" << "a.txt" << true << QByteArray() << failure << false << 0;
    QTest::newRow("not an archive at the destination")
        << "" << "ok" << "a.txt" << false << QByteArray("texto") << failure << false << 1;
}

void TestArchiveRun::endingsInTheWindow()
{
    QFETCH(QString, database);
    QFETCH(QString, settings);
    QFETCH(QString, file);
    QFETCH(bool, verify);
    QFETCH(QByteArray, atDestination);
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas");
    server.addDatabase("Estragada", TdsTestServer::Backup::failingVerify(
                                        3241, "The media family on device is incorrectly formed."));
    if (settings == "refused")
        server.setRefuseConnections(true);
    // An empty settings file is written for the "empty" rows.
    QVERIFY(TextFile::write(m_dir->filePath("InstSS.txt"),
                            settings == "empty"
                                ? QString()
                                : server.adoConnectionString("copias", "segredo") + "\r\n"));
    const QString bak = m_dir->filePath("Bak") + "/";
    QDir().mkpath(bak);
    makeFile("a.txt");
    if (!atDestination.isEmpty())
        makeFile("out/copia.zip", atDestination);
    QStringList job{"T=Cópia"};
    // B and L appear only when a database is given, and F and D only when a file is, so a row can
    // lack either part.
    if (!database.isEmpty())
        job << "B=" + database << "L=" + bak;
    if (!file.isEmpty())
        job << "F=" + m_dir->filePath(file) << "D=" + zipPath();
    if (verify)
        job << "V=S";
    writeJob(job);
    auto window = openWindow();
    window->OKButton->click();

    const QStringList body = screenBody(*window);
    QVERIFY2(body.size() >= 3, qPrintable(body.join('\n')));
    // The banner is the second-to-last line, between the two rules.
    QTEST(body.at(body.size() - 2), "banner");
    QCOMPARE(body.count(QString(30, '=')), 2);
    int notices = 0;
    int warnings = 0;
    // Notices are recognised by their text and warnings by title and kind. The check that follows
    // makes sure no other message was shown.
    for (const MessageGateway::Shown &shown : MessageGateway::shown()) {
        if (shown.message == "Copias com sucesso. Termina Programa")
            ++notices;
        if (shown.title == "Criação do Ficheiro ZIP" && shown.kind == 2)
            ++warnings;
    }
    QTEST(notices == 1, "notice");
    QTEST(warnings, "warnings");
    QCOMPARE(MessageGateway::shown().size(), notices + warnings);
    QVERIFY(window->isVisible());
    // Every row ends with the window open, because success notices are answered "no" and failures
    // do not close it.
    QCOMPARE(window->exitStatus(), 0);
}

// A file named with a newline and a fake banner: the run screen and the
// history show it escaped on one line; the archive holds the real name.
void TestArchiveRun::namesCannotForgeLines()
{
    // The name carries a newline, a rule, a success banner, a tab and another control character.
    const QString forged = "x\n==============================\n»» CONCLUÍDA COM SUCESSO    ««\t\x1b";
    makeFile("dados/" + forged);
    writeJob({"T=x", "F=" + m_dir->filePath("dados/*"), "D=" + zipPath()});
    auto window = openWindow();
    window->OKButton->click();
    QTRY_VERIFY(!window->Barra->isVisible());

    // Each control character appears as a backslash sequence, so the whole name stays on one line.
    const QString escaped =
        "x\\n==============================\\n»» CONCLUÍDA COM SUCESSO    ««\\t\\x1b";
    const QString last = history("LOG_LAST.txt");
    // One banner and two rules: the name added no line of its own to the history.
    QCOMPARE(last.split("\r\n").count("»» CONCLUÍDA COM SUCESSO    ««"), 1);
    QCOMPARE(last.split("\r\n").count(QString(30, '=')), 2);
    QVERIFY2(last.split("\r\n").contains(escaped), qPrintable(last));
    QVERIFY(history("LOG_COPY.txt").split("\r\n").contains(escaped));
    QVERIFY(screenBody(*window).contains(escaped));
    QProcess list;
    // Python's repr prints the stored names with escapes, showing the archive kept the real
    // characters.
    list.start("python3", {"-c", "import sys,zipfile; print(repr(zipfile.ZipFile(sys.argv[1])"
                                 ".namelist()))",
                           zipPath()});
    QVERIFY(list.waitForFinished(60000));
    const QString names = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(names.contains("x\\n====") && names.contains("\\t\\x1b"), qPrintable(names));
}

// Executar while another run holds the program's folder: a message says who,
// and nothing is written.
void TestArchiveRun::runOfAnotherProcessInTheFolder()
{
    writeJob({"T=x", "F=" + makeFile("a.txt"), "D=" + zipPath()});
    auto window = openWindow();
    // The lock is taken in this same process, so the message names the test's own pid.
    RunLock other; // another open of the lock file stands for another process
    QCOMPARE(other.take(m_dir->filePath("copias.lock")), RunLock::State::Taken);

    window->OKButton->click();

    QCOMPARE(MessageGateway::shown().size(), 1);
    QCOMPARE(MessageGateway::shown().at(0).message,
             QStringLiteral("Já está a decorrer uma cópia com esta configuração (o processo %1). "
                            "Esta execução termina sem fazer nada.")
                 .arg(QCoreApplication::applicationPid()));
    QVERIFY(window->isVisible());
    QVERIFY(window->OKButton->isEnabled());
    // Nothing was written: no archive and no history.
    QVERIFY(!QFile::exists(zipPath()));
    QVERIFY(!QFile::exists(m_dir->filePath("LOG_LAST.txt")));

    // Once the other run is over, Executar runs.
    other.release();
    // The same window runs normally once the lock is free.
    window->OKButton->click();
    QVERIFY(screenBody(*window).contains("»» CONCLUÍDA COM SUCESSO    ««"));
}

// QTEST_MAIN provides a QApplication, which the widgets under test need.
QTEST_MAIN(TestArchiveRun)
#include "tst_archiverun.moc"
