/*
 * Tests RunLog, which keeps the run's text in memory and mirrors it to a view; here that view is
 * RecordingView, which records screen text, status, pauses and progress state. SaveHistory writes
 * the run to LOG_LAST.txt and appends it to LOG_COPY.txt in the folder ProgramFolder points at.
 * init gives every test a new temporary folder and points ProgramFolder at it before anything is
 * saved. ScratchMount supplies read-only files and folders for the failure cases, and those tests
 * skip when it cannot be set up.
 */
#include "ProgramFolder.h"
#include "RecordingView.h"
#include "RunLog.h"
#include "ScratchMount.h"
#include "TextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestRunLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void writesHeader();
    void addsLinesAndText();
    void savesFirstRun();
    void appendsLaterRuns();
    void saveIsSilentWhenHistoryCannotBeWritten();
    void saveIsSilentWhenFolderCannotBeWritten();
    void controlCharactersAreEscaped_data();
    void controlCharactersAreEscaped();

private:
    QString read(const QString &name)
    {
        return TextFile::read(m_dir->filePath(name)).value_or("<none>");
    }
    // Held by pointer so init can put a fresh folder in place for each test; resetting the pointer
    // destroys the previous QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRunLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ProgramFolder::setPath(m_dir->path());
}

// pauses is reset after the first line, so the count covers only the header, which adds none. The
// header replaces the earlier "old" content. It starts with CRLF, prints the date as MM-dd-yyyy
// followed by a rule of 52 '=' characters, and leaves the status panel showing "old".
void TestRunLog::writesHeader()
{
    RecordingView view;
    RunLog log(view);
    log.AddLine("old");
    view.pauses = 0;
    log.WriteRunHeader(QDateTime(QDate(2009, 3, 15), QTime(22, 5, 7)));
    const QString expected =
        "\r\nINICIO DA EXECUÇÃO: 03-15-2009, 22:05:07\r\n" + QString(52, '=') + "\r\n";
    QCOMPARE(log.content(), expected);
    QCOMPARE(view.screen, expected);
    QCOMPARE(view.pauses, 0);
    QCOMPARE(view.status, QStringLiteral("old"));
}

// AppendText leaves its line open and the next AddLine finishes it, so " OK!" joins "  >Vendas..."
// on one body line. The status panel shows each call's own text, and each of the three calls
// pauses once.
void TestRunLog::addsLinesAndText()
{
    RecordingView view;
    RunLog log(view);
    log.WriteRunHeader();
    log.AppendText("  >Vendas...");
    QCOMPARE(view.status, QStringLiteral("  >Vendas..."));
    log.AddLine(" OK!");
    log.AddLine("seguinte");
    QCOMPARE(view.bodyLines(), (QStringList{"  >Vendas... OK!", "seguinte"}));
    QCOMPARE(view.statusHistory, (QStringList{"  >Vendas...", " OK!", "seguinte"}));
    QCOMPARE(view.pauses, 3);
    QCOMPARE(log.content(), view.screen);
}

// Saving hides the progress bar and clears the status. On the first run LOG_COPY.txt holds this
// run's content alone, beginning with the header's CRLF.
void TestRunLog::savesFirstRun()
{
    RecordingView view;
    view.progressVisible = true;
    view.status = "x";
    RunLog log(view);
    log.WriteRunHeader();
    log.AddLine("linha");
    log.SaveHistory();
    QCOMPARE(read("LOG_LAST.txt"), log.content());
    QCOMPARE(read("LOG_COPY.txt"), log.content());
    QVERIFY(read("LOG_COPY.txt").startsWith("\r\nINICIO"));
    QVERIFY(!view.progressVisible);
    QCOMPARE(view.status, QString());
}

// The second WriteRunHeader starts new content, so LOG_LAST.txt holds only the latest run, while
// LOG_COPY.txt keeps the first run and has the second appended. The second run ends in an
// unfinished line, so the history gets a closing CRLF that the content itself lacks.
void TestRunLog::appendsLaterRuns()
{
    RecordingView view;
    RunLog log(view);
    log.WriteRunHeader();
    log.AddLine("primeira");
    log.SaveHistory();
    const QString first = log.content();
    log.WriteRunHeader();
    log.AppendText("sem fim de linha");
    log.SaveHistory();
    QCOMPARE(read("LOG_LAST.txt"), log.content());
    QCOMPARE(read("LOG_COPY.txt"), first + log.content() + "\r\n");

    // The viewer's name for the history is the same file.
    QVERIFY(TextFile::write(m_dir->filePath("Log_copy.txt.tmp"), ""));
    QCOMPARE(ProgramFolder::file("Log_copy.txt"), m_dir->filePath("LOG_COPY.txt"));
}

void TestRunLog::saveIsSilentWhenHistoryCannotBeWritten()
{
    // A 64k scratch filesystem holds a history with old text. Once that filesystem is read-only,
    // the history is bind-mounted over LOG_COPY.txt in the program folder, so only the history
    // cannot be written. Saving still writes LOG_LAST.txt, leaves the old history as it was, and
    // lets no exception reach the test.
    ScratchMount mount(m_dir->filePath("ro"), "64k");
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    QVERIFY(TextFile::write(mount.folder() + "/LOG_COPY.txt", "antigo\r\n"));
    QVERIFY(mount.makeReadOnly());
    QVERIFY(mount.bindFileOver(mount.folder() + "/LOG_COPY.txt", m_dir->filePath("LOG_COPY.txt")));

    RecordingView view;
    RunLog log(view);
    log.WriteRunHeader();
    log.AddLine("linha");
    log.SaveHistory();
    QCOMPARE(read("LOG_LAST.txt"), log.content());
    QCOMPARE(read("LOG_COPY.txt"), QStringLiteral("antigo\r\n"));
}

void TestRunLog::saveIsSilentWhenFolderCannotBeWritten()
{
    // Here the whole program folder is read-only: SaveHistory returns normally and neither file
    // appears.
    ScratchMount mount(m_dir->filePath("ro"), "64k");
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    QVERIFY(mount.makeReadOnly());
    ProgramFolder::setPath(mount.folder());
    RecordingView view;
    RunLog log(view);
    log.WriteRunHeader();
    log.SaveHistory();
    QVERIFY(!QFile::exists(mount.folder() + "/LOG_LAST.txt"));
    QVERIFY(!QFile::exists(mount.folder() + "/LOG_COPY.txt"));
}

// Newline, CR and tab become \n, \r and \t. Other control codes, ESC, NUL and DEL among them,
// become \x followed by two lower-case hex digits. Backslashes and accented letters are kept as
// they are.
void TestRunLog::controlCharactersAreEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain, accents and backslashes")
        << "D:\\Bak\\Pão.BAK" << "D:\\Bak\\Pão.BAK";
    QTest::newRow("newline, CR LF, tab")
        << "a\nb\r\nc\td" << "a\\nb\\r\\nc\\td";
    QTest::newRow("escape, NUL, DEL, 0x1f")
        << QString("x\x1b[2J") + QChar(0) + QChar(0x7f) + QChar(0x1f)
        << "x\\x1b[2J\\x00\\x7f\\x1f";
}

// A name cannot end its line or forge the lines after it: the run screen, the
// history and the status panel show it escaped.
void TestRunLog::controlCharactersAreEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(RunLog::escaped(text), shown);
    RecordingView view;
    RunLog log(view);
    log.WriteRunHeader();
    log.AppendText(text);
    log.AddLine(text);
    // The escaped text from AppendText and then AddLine lands on one line right after the header's
    // rule, with no raw line break inside it.
    QVERIFY(log.content().endsWith("=\r\n" + shown + shown + "\r\n"));
    QCOMPARE(view.status, shown);
    log.SaveHistory();
    QCOMPARE(TextFile::splitLines(read("LOG_COPY.txt")).last(), shown + shown);
}

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
