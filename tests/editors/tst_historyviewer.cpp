/*
 * Checks the history viewer form (frmLog) against a history file in a fresh temporary folder,
 * which init points ProgramFolder at before every test. MessageGateway records each message box
 * the viewer raises and hands out answers queued with answerAhead, so the clear flow runs without
 * a person. Each test builds and shows its own viewer, acts through its buttons or keys, then
 * checks the text box, the file's bytes on disk and the recorded messages. init and cleanup both
 * reset the gateway, so shown() only ever holds the current test's messages.
 */
#include "LaidOutLines.h"
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "ScratchMount.h"
#include "Twips.h"
#include "WhenShown.h"
#include "frmInfoSS.h"
#include "frmLog.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <memory>

namespace {
// Placeholder text the viewer shows when no history file exists; an existing but empty file shows
// as empty text instead.
const QString kNoHistory = QStringLiteral("Não existe Log.");

// Builds count runs of two CRLF-ended lines each, numbered from 1, so the viewer shows 2*count
// lines; e.g. count 2 gives "Execução 1", "  >Vendas... OK!", "Execução 2", "  >Vendas... OK!".
QByteArray manyRuns(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "Execução " + QByteArray::number(i) + "\r\n  >Vendas... OK!\r\n";
    return text;
}
} // namespace

class TestHistoryViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void withoutHistorySaysSo();
    void opensScrolledToTheLatestRun();
    void clearsOnlyWhenConfirmed_data();
    void clearsOnlyWhenConfirmed();
    void escAsksAndSimClears();
    void clearingWithoutHistoryCreatesAnEmptyFile();
    void failedClearTellsTheUserAndShowsTheFile();
    void enterLeaves();
    void enterOnLimparAsksToClear();
    void wrapsLongLines();
    void laysOutTheButtonRow();

private:
    // The same file the viewer reads and clears, because init makes this folder the program
    // folder.
    QString historyFile() const { return m_folder->filePath(QStringLiteral("LOG_COPY.txt")); }
    // Replaced in init, so each test starts with an empty folder and the previous one is removed.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestHistoryViewer::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The viewer finds its file through ProgramFolder, so this must come before any frmLog is
    // built.
    ProgramFolder::setPath(m_folder->path());
    MessageGateway::reset();
}

void TestHistoryViewer::cleanup()
{
    MessageGateway::reset();
}

void TestHistoryViewer::withoutHistorySaysSo()
{
    frmLog viewer;
    viewer.show();
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Edição do Ficheiro Log_copy.txt"));
    QCOMPARE(viewer.texto->toPlainText(), kNoHistory);
    QVERIFY(viewer.texto->isReadOnly());
    QVERIFY(MessageGateway::shown().isEmpty());
}

void TestHistoryViewer::opensScrolledToTheLatestRun()
{
    writeBytes(historyFile(), manyRuns(300));
    frmLog viewer;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    // The box holds the file with CRLF turned into LF, so the expected text is normalised the same
    // way.
    QCOMPARE(viewer.texto->toPlainText(), QString::fromUtf8(manyRuns(300)).replace("\r\n", "\n"));
    const QTextCursor cursor = viewer.texto->textCursor();
    QVERIFY(!cursor.hasSelection());
    // characterCount() counts the document's closing paragraph separator, so minus one is the
    // position just after the last character.
    QCOMPARE(cursor.position(), viewer.texto->document()->characterCount() - 1);
    QScrollBar *bar = viewer.texto->verticalScrollBar();
    // With 600 lines there must be something to scroll; QTRY waits because the scroll to the end
    // may settle after the show.
    QVERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void TestHistoryViewer::clearsOnlyWhenConfirmed_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Sim") << true;
    QTest::newRow("Não") << false;
}

void TestHistoryViewer::clearsOnlyWhenConfirmed()
{
    QFETCH(bool, answer);
    const QByteArray history = manyRuns(2);
    writeBytes(historyFile(), history);

    frmLog viewer;
    viewer.show();
    // Queued before the click, because the question is asked and answered inside click().
    MessageGateway::answerAhead({answer});
    viewer.btn_Clear->click();

    QCOMPARE(MessageGateway::shown().size(), 1);
    const MessageGateway::Shown question = MessageGateway::shown().at(0);
    QCOMPARE(question.message, QStringLiteral("Confirma a limpeza do historial?"));
    QCOMPARE(question.title, QStringLiteral("Veltrona - SISTEMAS DE INFORMAÇÃO, LDA"));
    QCOMPARE(question.kind, 3);
    QCOMPARE(question.helpTopic, 0);
    // Neither answer closes the viewer.
    QVERIFY(viewer.isVisible());

    // Yes empties both the box and the file; no leaves both byte for byte.
    if (answer) {
        QCOMPARE(viewer.texto->toPlainText(), QString());
        QCOMPARE(fileBytes(historyFile()), QByteArray());
        // Opened again, an empty history is not a missing one.
        frmLog again;
        QCOMPARE(again.texto->toPlainText(), QString());
    } else {
        QCOMPARE(viewer.texto->toPlainText(), QString::fromUtf8(history).replace("\r\n", "\n"));
        QCOMPARE(fileBytes(historyFile()), history);
    }
}

void TestHistoryViewer::escAsksAndSimClears()
{
    writeBytes(historyFile(), manyRuns(1));
    frmLog viewer;
    viewer.show();

    QString question;
    // Nothing is queued here: the callback answers the real dialog when it appears, reading its
    // text and clicking Sim, before keyClick returns.
    whenShown<frmInfoSS>([&](frmInfoSS *dialog) {
        question = dialog->LblMsg->text();
        QVERIFY(dialog->BtSim->isVisible());
        dialog->BtSim->click();
    });
    // Esc in the text box asks to clear instead of closing the window.
    QTest::keyClick(viewer.texto, Qt::Key_Escape);

    QCOMPARE(question, QStringLiteral("Confirma a limpeza do historial?"));
    QVERIFY(viewer.isVisible());
    QCOMPARE(viewer.texto->toPlainText(), QString());
    QCOMPARE(fileBytes(historyFile()), QByteArray());
}

void TestHistoryViewer::clearingWithoutHistoryCreatesAnEmptyFile()
{
    frmLog viewer;
    viewer.show();
    MessageGateway::answerAhead({true});
    viewer.btn_Clear->click();
    QCOMPARE(viewer.texto->toPlainText(), QString());
    // Looked up through ProgramFolder to prove the viewer wrote where the program folder says.
    const QString created = ProgramFolder::file(QStringLiteral("LOG_COPY.txt"));
    QVERIFY(QFileInfo::exists(created));
    QCOMPARE(QFileInfo(created).size(), 0);
}

void TestHistoryViewer::failedClearTellsTheUserAndShowsTheFile()
{
    // Without a usable scratch mount the test skips instead of failing.
    ScratchMount mount(m_folder->filePath(QStringLiteral("ro")), QStringLiteral("64k"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    const QByteArray history = manyRuns(3);
    writeBytes(mount.folder() + QStringLiteral("/history"), history);
    // historyFile must exist to be covered; the bind hides this "x" behind the read-only copy, so
    // the viewer reads three runs it cannot overwrite.
    writeBytes(historyFile(), "x");
    if (!mount.makeReadOnly())
        QSKIP(qPrintable(mount.error()));
    if (!mount.bindFileOver(mount.folder() + QStringLiteral("/history"), historyFile()))
        QSKIP(qPrintable(mount.error()));

    frmLog viewer;
    viewer.show();
    // Yes to the confirmation, then an answer for the failure message, which is recorded as the
    // second message.
    MessageGateway::answerAhead({true, false});
    viewer.btn_Clear->click();

    QCOMPARE(MessageGateway::shown().size(), 2);
    const MessageGateway::Shown failure = MessageGateway::shown().at(1);
    QCOMPARE(failure.kind, 1);
    QCOMPARE(failure.title, QStringLiteral("Veltrona - SISTEMAS DE INFORMAÇÃO, LDA"));
    // The text between the markers varies, so only the frame around it is checked.
    QVERIFY2(failure.message.startsWith(QStringLiteral("Falha ao gravar o ficheiro.\r\n» ")) &&
                 failure.message.endsWith(QStringLiteral(" «")),
             qPrintable(failure.message));
    // After the failed write, both the file and the box still hold the old history.
    QCOMPARE(fileBytes(historyFile()), history);
    QCOMPARE(viewer.texto->toPlainText(), QString::fromUtf8(history).replace("\r\n", "\n"));
    QVERIFY(viewer.isVisible());
}

void TestHistoryViewer::enterLeaves()
{
    writeBytes(historyFile(), manyRuns(1));
    frmLog viewer;
    viewer.show();
    // Return in the text box presses the default button, which closes without asking.
    QVERIFY(viewer.CancelButton->isDefault());
    QTest::keyClick(viewer.texto, Qt::Key_Return);
    QVERIFY(!viewer.isVisible());
    QVERIFY(MessageGateway::shown().isEmpty());
    QCOMPARE(fileBytes(historyFile()), manyRuns(1));
}

void TestHistoryViewer::enterOnLimparAsksToClear()
{
    writeBytes(historyFile(), manyRuns(1));
    frmLog viewer;
    viewer.show();
    // With focus on btn_Clear, Return presses it instead of the default button.
    viewer.btn_Clear->setFocus(Qt::TabFocusReason);
    MessageGateway::answerAhead({false});
    QTest::keyClick(viewer.btn_Clear, Qt::Key_Return);
    QCOMPARE(MessageGateway::shown().size(), 1);
    QCOMPARE(MessageGateway::shown().at(0).message,
             QStringLiteral("Confirma a limpeza do historial?"));
    QVERIFY(viewer.isVisible());
    QCOMPARE(fileBytes(historyFile()), manyRuns(1));
}

// Long lines wrap; the run header's rule stays on one line, at 96 dpi and (the
// second run of this test) at 120, with the box's scroll bar up.
void TestHistoryViewer::wrapsLongLines()
{
    // The 52-character rule has to fit on one line, while the path line, 142 bytes long, has to
    // wrap.
    const QByteArray rule(52, '=');
    const QByteArray path = "/srv/copias/" + QByteArray(120, 'x') + "/copia.zip";
    writeBytes(historyFile(), rule + "\r\nCopiar Ficheiros> " + path + "\r\n" + manyRuns(20));
    frmLog viewer;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // When the variable is set, the box must really run at that dpi; when unset the value is 0 and
    // the check is skipped.
    if (const int dpi = qEnvironmentVariableIntValue("COPIAS_TEST_DPI"))
        QCOMPARE(viewer.texto->logicalDpiY(), dpi);
    // Wrapping leaves nothing to scroll sideways.
    QCOMPARE(viewer.texto->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!viewer.texto->horizontalScrollBar()->isVisible());
    QVERIFY(viewer.texto->verticalScrollBar()->isVisible());
    // Wrapping only shows the text: it is the file's, line for line.
    QTextDocument *document = viewer.texto->document();
    // The rule, the path line, 40 run lines and the empty block after the final CRLF.
    QCOMPARE(document->blockCount(), 3 + 2 * 20);
    const auto linesOf = [&](int block) { return laidOutLines(*viewer.texto, block); };
    QCOMPARE(linesOf(0), 1);
    QVERIFY(linesOf(1) > 1);
}

void TestHistoryViewer::laysOutTheButtonRow()
{
    frmLog viewer;
    viewer.show();
    // The form's size and margins are given in twips, so they follow the screen's dpi.
    QCOMPARE(viewer.size(), Twips::size(6720, 3690));
    const int margin = Twips::x(120);
    // The text box fills the form inside a 120-twip margin, except for Frame1's height at the
    // bottom.
    QCOMPARE(viewer.texto->geometry(),
             QRect(margin, margin, viewer.width() - 2 * margin,
                   viewer.height() - 2 * margin - viewer.Frame1->height()));
    // bottomRight() is inclusive, so adding one gives the edge just past Frame1, which must sit on
    // the margin.
    QCOMPARE(viewer.Frame1->geometry().bottomRight() + QPoint(1, 1),
             QPoint(viewer.width() - margin, viewer.height() - margin));
    QVERIFY(viewer.btn_Clear->x() < viewer.CancelButton->x());
    // CancelButton ends flush with Frame1's right edge, with btn_Clear to its left.
    QCOMPARE(viewer.CancelButton->geometry().right() + 1, viewer.Frame1->width());
    QCOMPARE(viewer.btn_Clear->text(), QStringLiteral("Limpar Historial"));
    QCOMPARE(viewer.CancelButton->text(), QStringLiteral("Abandonar"));
}

QTEST_MAIN(TestHistoryViewer)
#include "tst_historyviewer.moc"
