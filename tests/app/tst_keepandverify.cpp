// The keys G= and V= through the real main window: the job summary, an invalid
// value that keeps the run commands off, and runs that keep the older archive
// and read the new one back.
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "TextFile.h"
#include "frmCopia.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestKeepAndVerify : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void summaryAndValidity_data();
    void summaryAndValidity();
    void runsKeepTheOlderArchiveAndVerifyTheNew();

private:
    void writeJob(const QStringList &lines)
    {
        // Joins the lines with CRLF and ends the file with one more CRLF. A failed write makes
        // QVERIFY return from this helper only, so the calling test goes on but is already marked
        // failed.
        QVERIFY(TextFile::write(m_dir->filePath("copy.txt"), lines.join("\r\n") + "\r\n"));
    }
    static QStringList screen(frmCopia &window)
    {
        // The text ends with a newline, so splitting leaves one empty last element, which is
        // dropped. The first three lines come before the job summary and are skipped; mid(3) gives
        // an empty list when there are fewer.
        QStringList lines = window.EcrTxt->toPlainText().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.mid(3);
    }
    // Made again in init for each test function, so every test gets its own folder. Replacing the
    // pointer deletes the previous folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestKeepAndVerify::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Points the program folder at the temporary directory, so the window reads copy.txt from
    // there.
    ProgramFolder::setPath(m_dir->path());
    MessageGateway::reset();
    // Queues five "no" answers, so the questions the window asks, such as whether to close after a
    // run, get an answer instead of waiting for a click.
    MessageGateway::answerAhead(QList<bool>(5, false));
}

void TestKeepAndVerify::summaryAndValidity_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QStringList>("keyLines");
    // A valid job leaves 25 dashes in the status panel. An invalid one shows "Configurações
    // inválidas" instead.
    const QString dashes(25, '-');
    // The row's keys hold a CRLF themselves, so they become two job lines. The lower-case "s" is
    // accepted for V.
    QTest::newRow("both keys") << "G=4\r\nV=s" << dashes << true
                               << QStringList{"Ficheiros ZIP a manter: 4", "Verificar cópias: Sim"};
    // 100 is one above the accepted range of 1 to 99, so the job is invalid and both run commands
    // stay off.
    QTest::newRow("too many archives")
        << "G=100"
        << "Configurações inválidas" << false
        << QStringList{"Erro> G=100 (número de ficheiros ZIP a manter: de 1 a 99)"};
    // V takes only S; any other value, here "Não", makes the job invalid.
    QTest::newRow("verify with another value")
        << "V=Não"
        << "Configurações inválidas" << false << QStringList{"Erro> V=Não (único valor aceite: S)"};
}

void TestKeepAndVerify::summaryAndValidity()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, keyLines);
    writeJob({"T=x", "F=/a/b.txt", "D=/c/d.zip", keys});
    frmCopia window(frmCopia::Mode::Interactive);
    window.show();
    // The job is loaded through Timer1: once it has stopped, the load has run.
    QTRY_VERIFY(!window.Timer1->isActive());
    // The run screen takes its lines when the event loop gets a turn: on a busy
    // machine that is later than the timer.
    QTRY_COMPARE(screen(window),
                 QStringList({QString(25, '-'), "Copiar o(s) Ficheiro(s):", " >/a/b.txt"}) +
                     keyLines + QStringList{QString(25, '-')});
    QTEST(window.panelText->text(), "status");
    QTEST(window.OKButton->isEnabled(), "executable");
    QTEST(window.mnuExecutar->isEnabled(), "executable");
}

void TestKeepAndVerify::runsKeepTheOlderArchiveAndVerifyTheNew()
{
    const QString source = m_dir->filePath("dados.txt");
    const QString zip = m_dir->filePath("out/copia.zip");
    // The destination's folder must exist before the first run.
    QDir().mkpath(m_dir->filePath("out"));
    // With G=2 and V=S, the second run keeps the first archive as copia.1.zip, writes the new
    // copia.zip and reads it back, as the unzip checks below show.
    writeJob({"T=x", "F=" + source, "D=" + zip, "G=2", "V=S"});
    const QString rule(30, '=');
    // Each run writes different content to the source and opens a new window, so the two archives
    // can be told apart.
    for (int run = 1; run <= 2; ++run) {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("execução " + QByteArray::number(run));
        f.close();
        frmCopia window(frmCopia::Mode::Interactive);
        window.show();
        QTRY_VERIFY(window.OKButton->isEnabled());
        // The screen is compared straight after the click, without waiting, so the whole run,
        // verification included, finishes before click() returns.
        window.OKButton->click();
        QCOMPARE(screen(window), (QStringList{"Copiar Ficheiros> " + zip, source, "dados.txt",
                                              "Verificar Ficheiro ZIP> " + zip + " OK!", rule,
                                              "»» CONCLUÍDA COM SUCESSO    ««", rule}));
        QVERIFY(window.Barra->isHidden());
        // The bar's maximum of 1 matches the single file copied.
        QCOMPARE(window.Barra->maximum(), 1);
    }
    QProcess unzip;
    // "unzip -p" writes the named member to standard output. This needs an unzip program on the
    // PATH, and each call gets up to 60 seconds.
    unzip.start("unzip", {"-p", m_dir->filePath("out/copia.1.zip"), "dados.txt"});
    QVERIFY(unzip.waitForFinished(60000));
    // The older archive holds the first run's content and the current one holds the second's,
    // which shows the rename happened before the new write.
    QCOMPARE(unzip.readAllStandardOutput(), QByteArray("execução 1"));
    unzip.start("unzip", {"-p", zip, "dados.txt"});
    QVERIFY(unzip.waitForFinished(60000));
    QCOMPARE(unzip.readAllStandardOutput(), QByteArray("execução 2"));
}

QTEST_MAIN(TestKeepAndVerify)
#include "tst_keepandverify.moc"
