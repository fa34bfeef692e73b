/*
 * Drives frmCopia, the job editor, the history viewer and the about box through Qt Test. It checks
 * how a job file loads, how long titles, paths and statuses fit their places, how Enter and the
 * keyboard focus move, and which words the text boxes' context menus use. init points
 * ProgramFolder at a fresh temporary directory and resets MessageGateway; each test then writes
 * its job there before making the window. Dialogs opened by a menu are handled by whenShown or
 * DialogAnswerer callbacks, which act from inside the dialog's own loop so that the call that
 * opened it can return.
 */
#include "HelpWindow.h"
#include "LaidOutLines.h"
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "QtTranslations.h"
#include "TextFile.h"
#include "WhenShown.h"
#include "frmAbout.h"
#include "frmCopia.h"
#include "frmEditor.h"
#include "frmInfoSS.h"
#include "frmLog.h"
#include "principal.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

namespace {
// An empty ZIP archive: only the end of its central directory.
const QByteArray kOldArchive = QByteArray("PK\x05\x06") + QByteArray(18, '\0');

// Acts on every message dialog as soon as it shows, from inside its own loop.
class DialogAnswerer : public QObject
{
public:
    // Installed on the whole application, so it sees the events of every object, not only one
    // dialog. The destructor removes it, which keeps the callback from outliving the scope that
    // owns it.
    explicit DialogAnswerer(std::function<void(frmInfoSS *)> act) : m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    ~DialogAnswerer() override { qApp->removeEventFilter(this); }

protected:
    // On a frmInfoSS Show event, a zero timer posts the callback. It runs once the dialog's own
    // event loop is turning, and the dialog as context object drops it if the dialog is destroyed
    // first. The callback also captures this, so the answerer must outlive it. Returning false
    // lets every event go on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<frmInfoSS *>(watched);
        if (dialog && event->type() == QEvent::Show)
            QTimer::singleShot(0, dialog, [this, dialog] { m_act(dialog); });
        return false;
    }

private:
    std::function<void(frmInfoSS *)> m_act;
};
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void commandLineChoosesMode_data();
    void commandLineChoosesMode();
    void showsDesignState();
    void loadsJob_data();
    void loadsJob();
    void keepsHeadingForEmptyTitle();
    void pausesUnlessMinimised();
    void opensHelpTopics();
    void savingTheJobReloadsIt();
    void cancellingTheEditorDoesNotReload();
    void opensHistory();
    void aboutShowsTheCaption();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void keyboardComesBackAfterSavingTheJob();
    void keyboardComesBackAfterARunsWarning();
    void longTextsFitTheirPlaces();
    void destinationLineStaysWhole_data();
    void destinationLineStaysWhole();
    void contextMenusSpeakPortugalsPortuguese_data();
    void contextMenusSpeakPortugalsPortuguese();
    void headerStaysOnItsLines();
    void cutTitleIsWholeInItsTooltip();
    void defaultLookFollowsEnter_data();
    void defaultLookFollowsEnter();

private:
    // A job that archives one file over an old, empty archive.
    void writeRunnableJob();
    // The destination used by writeRunnableJob, inside the test's own folder.
    QString archive() const { return m_dir->filePath("copia.zip"); }
    // Writes a job with this title and destination and opens the window on it.
    std::unique_ptr<frmCopia> windowForJob(const QString &title, const QString &destination)
    {
        // The job has a title, one fixed source and a destination. Returns nullptr if the write
        // fails or the window never appears, so callers QVERIFY the pointer before using it.
        if (!TextFile::write(m_dir->filePath("copy.txt"),
                             "T=" + title + "\r\nF=/a/b.txt\r\nD=" + destination + "\r\n"))
            return nullptr;
        // Made on the heap so that it can be handed to the caller, who owns it from then on.
        auto window = std::make_unique<frmCopia>(frmCopia::Mode::Interactive);
        window->show();
        // Waits until the window is on screen, so the geometry checks that follow measure a real
        // layout.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMainWindow::writeRunnableJob()
{
    // The destination starts as the old empty archive. A run that really wrote shows up as bytes
    // different from kOldArchive.
    writeBytes(m_dir->filePath("dados.txt"), "dados\r\n");
    writeBytes(archive(), kOldArchive);
    const QString job =
        "T=Diária\r\nF=" + m_dir->filePath("dados.txt") + "\r\nD=" + archive() + "\r\n";
    QVERIFY(TextFile::write(m_dir->filePath("copy.txt"), job));
}

void TestMainWindow::init()
{
    // Unlike the other test file, no answers are queued here: each test that expects a question
    // queues its own.
    m_dir = std::make_unique<QTemporaryDir>();
    ProgramFolder::setPath(m_dir->path());
    MessageGateway::reset();
}

void TestMainWindow::commandLineChoosesMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("unattended");
    // The word is matched without regard to case.
    QTest::newRow("AUTO") << QStringList{"AUTO"} << true;
    QTest::newRow("auto") << QStringList{"auto"} << true;
    QTest::newRow("aUtO") << QStringList{"aUtO"} << true;
    QTest::newRow("none") << QStringList{} << false;
    // Only one argument counts: AUTO twice, a dash or slash prefix, or any other word keeps the
    // interactive mode.
    QTest::newRow("twice") << QStringList{"AUTO", "AUTO"} << false;
    QTest::newRow("dash") << QStringList{"-AUTO"} << false;
    QTest::newRow("slash") << QStringList{"/AUTO"} << false;
    QTest::newRow("other") << QStringList{"manual"} << false;
}

void TestMainWindow::commandLineChoosesMode()
{
    QFETCH(QStringList, arguments);
    QTEST(principal::isAutoCommandLine(arguments), "unattended");
}

void TestMainWindow::showsDesignState()
{
    // Never shown and no event loop turn: this is the state the constructor alone leaves, before
    // any job is loaded.
    frmCopia window(frmCopia::Mode::Interactive);
    QCOMPARE(window.windowTitle(), QStringLiteral("Veltrona - Copias v2008.1.1"));
    QCOMPARE(window.Label1->text(), QStringLiteral("Copiar ficheiros de backups"));
    QCOMPARE(window.OKButton->text(), QStringLiteral("Executar"));
    QCOMPARE(window.CancelButton->text(), QStringLiteral("Abandonar"));
    QVERIFY(!window.OKButton->isEnabled());
    QVERIFY(!window.mnuExecutar->isEnabled());
    QVERIFY(window.Barra->isHidden());
    // These design sizes come back in destinationLineStaysWhole as the drawn layout of a one-line
    // heading.
    QCOMPARE(window.centralWidget()->width(), 535);
    QCOMPARE(window.EcrTxt->geometry(), QRect(104, 52, 425, 149));
    QStringList menu;
    // Separators are listed as "-"; only Executar and Sair carry an "&" mnemonic.
    for (QAction *a : window.mnuGeral->actions())
        menu << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(menu, (QStringList{"Editar Configuração", "Consultar Historial", "-", "&Executar", "-",
                                "&Sair"}));
    QVERIFY(!window.panelTime->text().isEmpty());
    QVERIFY(!window.panelDate->text().isEmpty());
}

void TestMainWindow::loadsJob_data()
{
    // An empty value means the test writes no job file at all.
    QTest::addColumn<QByteArray>("job"); // empty: no job file
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("screenLines");

    const QString design = "Copiar ficheiros de backups";
    // With no job the screen has three lines and the destination label keeps its " Destino :"
    // placeholder.
    QTest::newRow("no job file") << QByteArray() << "Sem configurações definidas" << false << design
                                 << " Destino :" << 3;
    // B= with no F= line is invalid, but the destination is still read and shown while the heading
    // stays as designed.
    QTest::newRow("invalid job") << QByteArray("B=Vendas\r\nD=/x.zip\r\n")
                                 << "Configurações inválidas" << false << design << "/x.zip" << 7;
    // The heading takes the T= value, and the status panel shows the 25 dashes of a valid job.
    QTest::newRow("valid job") << QByteArray("T=Cópia diária\r\nF=/a/b.txt\r\nD=/c/d.zip\r\n")
                               << QString(25, '-') << true << "Cópia diária"
                               << "/c/d.zip" << 7;
}

void TestMainWindow::loadsJob()
{
    QFETCH(QByteArray, job);
    if (!job.isEmpty())
        QVERIFY(TextFile::write(m_dir->filePath("COPY.txt"), QString::fromUtf8(job)));
    frmCopia window(frmCopia::Mode::Interactive);
    window.show();
    QFETCH(int, screenLines);
    QTRY_VERIFY(!window.Timer1->isActive());
    // The run screen takes its lines in batches, when the event loop gets a
    // turn: on a busy machine that is later than the timer.
    QTRY_COMPARE(int(window.EcrTxt->toPlainText().split('\n').size() - 1), screenLines);
    QTEST(window.panelText->text(), "status");
    QTEST(window.OKButton->isEnabled(), "executable");
    QTEST(window.mnuExecutar->isEnabled(), "executable");
    QTEST(window.Label1->text(), "heading");
    QTEST(window.lblDestino->text(), "destination");
    QVERIFY(window.EcrTxt->toPlainText().split('\n').at(1).startsWith("INICIO DA EXECUÇÃO: "));
}

void TestMainWindow::keepsHeadingForEmptyTitle()
{
    // A title of spaces only, with a B= line, still gives a runnable job.
    QVERIFY(TextFile::write(m_dir->filePath("copy.txt"), "T=   \r\nB=Vendas\r\n"));
    frmCopia window(frmCopia::Mode::Interactive);
    // Set before the load, which waits for the event loop that QTRY_VERIFY turns; the heading must
    // stay as set because the title is blank.
    window.Label1->setText("Anterior");
    QTRY_VERIFY(window.OKButton->isEnabled());
    QCOMPARE(window.Label1->text(), QStringLiteral("Anterior"));
}

void TestMainWindow::pausesUnlessMinimised()
{
    frmCopia window(frmCopia::Mode::Interactive);
    // Always pauses after each added line, so pauseCount rises with every AddLine while the window
    // is not minimised.
    window.setPausePolicy(frmCopia::PausePolicy::Always);
    window.show();
    QTRY_VERIFY(!window.Timer1->isActive());
    const int before = window.pauseCount();
    bool repainted = false;
    // This flag turns true only if events are processed inside AddLine, which is what its pause
    // does.
    QTimer::singleShot(0, [&] { repainted = true; });
    window.runLog().AddLine("linha");
    QCOMPARE(window.pauseCount(), before + 1);
    QVERIFY(repainted); // the event loop had its turn

    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.runLog().AddLine("minimizada");
    // AppendText's text shows in the status panel too, and no pause is counted while minimised.
    window.runLog().AppendText("x");
    QCOMPARE(window.pauseCount(), before + 1);
    QCOMPARE(window.panelText->text(), QStringLiteral("x"));

    window.showNormal();
    QTRY_VERIFY(!window.isMinimized());
    window.runLog().AddLine("restaurada");
    // Restored, the window pauses again: one more than before it was minimised.
    QCOMPARE(window.pauseCount(), before + 2);
}

void TestMainWindow::opensHelpTopics()
{
    // The help file is built into the program's build folder; without it the test is skipped.
    const QString built = QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath("helpTrevanto.chm");
    if (!QFile::exists(built))
        QSKIP("the help file was not built (chmcmd missing)");
    const QString helpFile = m_dir->filePath("helpTrevanto.chm");
    QVERIFY(QFile::copy(built, helpFile));
    // The second argument gives the window the help file to open.
    frmCopia window(frmCopia::Mode::Interactive, helpFile);
    window.show();
    window.activateWindow();
    // The window must be active, or the F1 key below goes elsewhere.
    QTRY_COMPARE(QApplication::activeWindow(), &window);

    window.btHelp->click();
    QVERIFY(HelpWindow::instance());
    // The help button and F1 open one topic and the help menu another, as the numbers compared
    // here show.
    QCOMPARE(HelpWindow::instance()->topic(), 10004);
    window.mnuHelp->trigger();
    QCOMPARE(HelpWindow::instance()->topic(), 10003);

    window.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QTest::keyClick(&window, Qt::Key_F1);
    QTRY_COMPARE(HelpWindow::instance()->topic(), 10004);

    // F1 in the job editor opens the editor's own topic.
    int editorTopic = 0;
    whenShown<frmEditor>([&](frmEditor *editor) {
        // The guard clicks Cancel on any way out of the lambda, a failed QTRY included, so the
        // modal editor always closes and trigger() returns.
        const auto close = qScopeGuard([editor] { editor->CancelButton->click(); });
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), editor);
        QTest::keyClick(editor->texto, Qt::Key_F1);
        QTRY_COMPARE(HelpWindow::instance()->topic(), 10006);
        editorTopic = HelpWindow::instance()->topic();
    });
    window.mnuEditor->trigger();
    // Checked again after trigger() returns, since a failure inside the lambda only leaves the
    // lambda.
    QCOMPARE(editorTopic, 10006);
    HelpWindow::instance()->close();
}

void TestMainWindow::savingTheJobReloadsIt()
{
    frmCopia window(frmCopia::Mode::Interactive);
    window.show();
    QTRY_COMPARE(window.panelText->text(), QStringLiteral("Sem configurações definidas"));
    // OK on the untouched editor saves its template as the job.
    whenShown<frmEditor>([](frmEditor *editor) { editor->OKButton->click(); });
    window.mnuEditor->trigger();
    // The template is a valid job: the window loads it at once.
    QVERIFY(QFile::exists(m_dir->filePath("copy.txt")));
    QCOMPARE(window.Label1->text(), QStringLiteral("COPIA DE FICHEIRO PARA ZIP"));
    QCOMPARE(window.lblDestino->text(), QStringLiteral("<Destino>"));
    QVERIFY(window.OKButton->isEnabled());
}

void TestMainWindow::cancellingTheEditorDoesNotReload()
{
    frmCopia window(frmCopia::Mode::Interactive);
    window.show();
    QTRY_COMPARE(window.panelText->text(), QStringLiteral("Sem configurações definidas"));
    // A marker line that the check after Cancel looks for on the run screen.
    window.runLog().AddLine("marca");
    whenShown<frmEditor>([](frmEditor *editor) {
        // The text is changed but then abandoned, so no job file may be written.
        editor->texto->setPlainText("T=x\nB=Vendas\n");
        editor->CancelButton->click();
    });
    window.mnuEditor->trigger();
    QVERIFY(!QFile::exists(m_dir->filePath("copy.txt")));
    QVERIFY(window.EcrTxt->toPlainText().contains("marca"));
    QVERIFY(!window.OKButton->isEnabled());
}

void TestMainWindow::opensHistory()
{
    // The file is written with CRLF line ends, and the viewer is expected to show them as plain
    // newlines.
    QVERIFY(TextFile::write(m_dir->filePath("LOG_COPY.txt"), "\r\nINICIO\r\nfim\r\n"));
    frmCopia window(frmCopia::Mode::Interactive);
    window.show();
    QString shown;
    whenShown<frmLog>([&](frmLog *viewer) {
        shown = viewer->texto->toPlainText();
        viewer->CancelButton->click();
    });
    window.mnuLog->trigger();
    QCOMPARE(shown, QStringLiteral("\nINICIO\nfim\n"));
}

void TestMainWindow::aboutShowsTheCaption()
{
    frmCopia window(frmCopia::Mode::Interactive);
    window.show();
    QString title;
    whenShown<frmAbout>([&](frmAbout *about) {
        title = about->lblTitulo->text();
        // Escape closes the about box, so trigger() can return.
        QTest::keyClick(about, Qt::Key_Escape);
    });
    window.mnuSobre->trigger();
    QCOMPARE(title, QStringLiteral("Veltrona - Copias v2008.1.1"));
}

void TestMainWindow::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("closes");
    // Columns: the widget with the focus, whether Enter runs the job, and whether it closes the
    // window.
    QTest::newRow("Abandonar") << "CancelButton" << false << true;
    QTest::newRow("help button") << "btHelp" << false << false;
    QTest::newRow("Executar") << "OKButton" << true << false;
    // The run screen is not a button, so Enter goes to the default button, Executar.
    QTest::newRow("run screen: the default button") << "EcrTxt" << true << false;
}

void TestMainWindow::enterPressesTheFocusedButton()
{
    QFETCH(QString, focus);
    QFETCH(bool, runs);
    QFETCH(bool, closes);
    writeRunnableJob();
    const QString built = QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath("helpTrevanto.chm");
    const QString helpFile = m_dir->filePath("helpTrevanto.chm");
    // Copied without a check: without the built help file, the help row skips its help checks
    // below.
    QFile::copy(built, helpFile);
    frmCopia window(frmCopia::Mode::Interactive, helpFile);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(window.OKButton->isEnabled());
    auto *target = window.findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // Answers the one question a finished run asks, so the window stays open for the checks.
    MessageGateway::answerAhead({false}); // a finished run asks whether to close: no

    // Sent to the focus window, so the key takes the path a real press would.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    if (runs)
        QTRY_VERIFY(window.EcrTxt->toPlainText().contains("Copiar Ficheiros> "));
    QCOMPARE(window.isVisible(), !closes);
    // Nothing left pending: no click of Executar on its way.
    QVERIFY(!window.OKButton->isDown());
    // The archive keeps its old bytes exactly when Enter did not run the job.
    QCOMPARE(fileBytes(archive()) == kOldArchive, !runs);
    if (focus == u"btHelp" && QFile::exists(helpFile)) {
        QVERIFY(HelpWindow::instance());
        QCOMPARE(HelpWindow::instance()->topic(), 10004);
        HelpWindow::instance()->close();
    }
}

// The reload after a save pauses after each summary line, as it does under a
// window manager; the main window must take the keys again afterwards.
void TestMainWindow::keyboardComesBackAfterSavingTheJob()
{
    // A valid job over the old archive, so Executar is enabled and a run can be seen in the
    // archive's bytes.
    writeRunnableJob();
    frmCopia window(frmCopia::Mode::Interactive);
    window.setPausePolicy(frmCopia::PausePolicy::Always);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(window.OKButton->isEnabled());
    whenShown<frmEditor>([](frmEditor *editor) {
        // Adding a line at the end changes the text, which enables Gravar, and Enter on the
        // focused Gravar saves.
        editor->texto->moveCursor(QTextCursor::End);
        QTest::keyClick(editor->texto, Qt::Key_Return);
        editor->OKButton->setFocus();
        QTest::keyClick(editor->OKButton, Qt::Key_Return);
    });
    const int pausesBefore = window.pauseCount();
    window.mnuEditor->trigger();
    // The count has risen by the time trigger() returns, so the reload and its pauses ran inside
    // the editor's call.
    QVERIFY(window.pauseCount() > pausesBefore); // reloaded
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QVERIFY(QGuiApplication::focusWindow());
    QCOMPARE(QGuiApplication::focusWindow(), window.windowHandle());

    // The question after the run is answered "no", so the window stays for the archive check.
    MessageGateway::answerAhead({false});
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    QTRY_VERIFY(window.EcrTxt->toPlainText().contains("Copiar Ficheiros> "));
    QTRY_VERIFY(fileBytes(archive()) != kOldArchive);
}

// The run goes on after its warning, pausing after each line of its result.
void TestMainWindow::keyboardComesBackAfterARunsWarning()
{
    writeBytes(m_dir->filePath("dados.txt"), "dados\r\n");
    // The destination lies in a folder the test never creates, so writing the archive fails and
    // the run shows a warning.
    const QString job = "T=x\r\nF=" + m_dir->filePath("dados.txt") +
                        "\r\nD=" + m_dir->filePath("nenhuma/copia.zip") + "\r\n";
    QVERIFY(TextFile::write(m_dir->filePath("copy.txt"), job));
    frmCopia window(frmCopia::Mode::Interactive);
    window.setPausePolicy(frmCopia::PausePolicy::Always);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(window.OKButton->isEnabled());
    // The warning comes between two pauses: answered with Enter once it shows.
    QString warning;
    // Keeps the warning's title and presses Enter on its "no" button, the one the window answers
    // with.
    DialogAnswerer answerer([&](frmInfoSS *dialog) {
        warning = dialog->windowTitle();
        QTest::keyClick(dialog->btNao, Qt::Key_Return);
    });
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    QTRY_VERIFY(window.EcrTxt->toPlainText().contains("PROCESSO COM FALHAS"));
    QCOMPARE(warning, QStringLiteral("Criação do Ficheiro ZIP"));
    // After the warning and the failed run, both the active window and the focus window must be
    // the main window again.
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QGuiApplication::focusWindow(), window.windowHandle());
}

void TestMainWindow::longTextsFitTheirPlaces()
{
    const QString title = "CÓPIA DIÁRIA DOS FICHEIROS DA CONTABILIDADE E DAS BASES DE DADOS";
    const QString destination = "/srv/copias/um/caminho/bastante/longo/para/o/arquivo/copia.zip";
    const std::unique_ptr<frmCopia> opened = windowForJob(title, destination);
    QVERIFY(opened);
    frmCopia &window = *opened;
    QTRY_VERIFY(window.OKButton->isEnabled());

    // The heading wraps to its two lines, clear of the help button, and the
    // destination line stays readable under it.
    QCOMPARE(window.Label1->text(), title);
    // The heading must wrap: heightForWidth gives it a second line instead of a wider label.
    QVERIFY(window.Label1->hasHeightForWidth());
    const QRect heading = window.Label1->contentsRect().translated(window.Label1->pos());
    QVERIFY(window.Label1->heightForWidth(window.Label1->width()) <= window.Label1->height());
    QVERIFY(heading.right() < window.btHelp->x());
    // The destination starts no more than 1 pixel above where the heading's text ends, and ends no
    // more than 1 pixel below the run screen's top.
    QVERIFY(window.lblDestino->y() >= window.Label1->y() + window.Label1->neededHeight() - 1);
    QVERIFY(window.lblDestino->geometry().bottom() <= window.EcrTxt->y() + 1);

    // The run screen wraps long lines: there is nothing to scroll sideways.
    window.runLog().AddLine(QString(52, '=') + " " + destination + destination);
    QCOMPARE(window.EcrTxt->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!window.EcrTxt->horizontalScrollBar()->isVisible());

    // A long two-line status shows as one line and leaves the clock alone.
    const int timeWidth = window.panelTime->width();
    const int dateWidth = window.panelDate->width();
    // The status has a CRLF in it; the shown text joins both lines with a space, "ZIP. [214]", and
    // ends in "…" where it is cut.
    window.setStatusText("Falha ao criar ficheiro ZIP.\r\n[214]-[Não foi possível escrever em " +
                         destination + ": Sistema de ficheiros só de leitura]");
    // Lets the status bar lay itself out before its widths are measured.
    QApplication::processEvents();
    QCOMPARE(window.panelTime->width(), timeWidth);
    QCOMPARE(window.panelDate->width(), dateWidth);
    QVERIFY(window.panelDate->geometry().right() < window.Ecrpainel->width());
    QVERIFY(window.panelText->geometry().right() < window.panelTime->x());
    const QString shown = window.panelText->shownText();
    QVERIFY2(shown.startsWith("Falha ao criar ficheiro ZIP. [214]-[Não") && shown.endsWith(u'…'),
             qPrintable(shown));
    // The cut text must fit the panel's contents width.
    QVERIFY(window.panelText->fontMetrics().horizontalAdvance(shown) <=
            window.panelText->contentsRect().width());
}

void TestMainWindow::destinationLineStaysWhole_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("wraps");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("shownEnd"); // how the shown destination must end

    const QString shortTitle = "Cópia diária";
    const QString twoLines = "CÓPIA DIÁRIA DOS FICHEIROS DA CONTABILIDADE E DAS BASES DE DADOS";
    const QString tooLong = "Uma cópia com um título muito comprido que não cabe de maneira "
                            "nenhuma na janela principal do programa de cópias";
    const QString longPath = "/tmp/explore/g6/uma/pasta/muito/comprida/de/destino/que/tambem/"
                             "nao/cabe/copia_diaria.zip";
    const QString windowsPath = "\\\\servidor\\partilha\\copias\\contabilidade\\anual\\"
                                "dois mil e vinte e quatro\\copia da contabilidade.zip";
    const QString longName = "/c/" + QString(30, 'x') +
                             "_copia_da_contabilidade_e_das_bases_de_"
                             "dados_de_todo_o_ano.zip";
    QTest::newRow("short title, short path") << shortTitle << false << "/c/d.zip"
                                             << "/c/d.zip";
    QTest::newRow("two-line title") << twoLines << true << "/c/d.zip"
                                    << "/c/d.zip";
    QTest::newRow("title longer than two lines") << tooLong << true << "/c/d.zip"
                                                 << "/c/d.zip";
    QTest::newRow("long path") << shortTitle << false << longPath << "…/copia_diaria.zip";
    QTest::newRow("long title, long path") << tooLong << true << longPath << "…/copia_diaria.zip";
    QTest::newRow("long Windows path")
        << shortTitle << false << windowsPath << "…\\copia da contabilidade.zip";
    QTest::newRow("file name wider than half the line")
        << shortTitle << false << longName << "_de_todo_o_ano.zip";
}

// The destination line keeps its own room under the heading, whatever the
// title, and a path too long for it keeps the archive's name in sight.
void TestMainWindow::destinationLineStaysWhole()
{
    QFETCH(QString, title);
    QFETCH(bool, wraps);
    QFETCH(QString, destination);
    QFETCH(QString, shownEnd);
    // The design geometry of the destination line and run screen when the heading needs one line.
    const QRect drawnDestination(106, 28, 373, 19);
    const QRect drawnRunScreen(104, 52, 425, 149);
    const std::unique_ptr<frmCopia> opened = windowForJob(title, destination);
    QVERIFY(opened);
    frmCopia &window = *opened;
    QTRY_VERIFY(window.OKButton->isEnabled());
    QCOMPARE(window.Label1->text(), title);
    // Wrapping counts as more than one and a half text lines. For example, with a line height of
    // 16 the limit is 24: one line (16) does not wrap, two lines (32) do.
    QCOMPARE(window.Label1->neededHeight() > window.Label1->fontMetrics().height() * 3 / 2, wraps);

    const QRect place = window.lblDestino->geometry();
    const QRect screen = window.EcrTxt->geometry();
    // The exact drawn places apply only to a one-line heading. A wrapped heading moves the
    // destination down and the screen's top with it.
    if (!wraps) {
        QCOMPARE(place, drawnDestination);
        QCOMPARE(screen, drawnRunScreen);
    }
    const int headingBottom = window.Label1->y() + window.Label1->shownHeight();
    // The destination line starts below the heading as it is shown, which for a cut title is its
    // shown height, not its needed one.
    QVERIFY2(place.top() >= headingBottom, qPrintable(QString::number(place.top())));
    QVERIFY(place.height() >= window.lblDestino->fontMetrics().height());
    QVERIFY(!place.intersects(screen));
    QVERIFY(window.centralWidget()->rect().contains(place));
    QVERIFY(window.lblDestino->isVisible());
    // childAt at the line's centre proves nothing covers the destination label.
    QCOMPARE(window.centralWidget()->childAt(place.center()), window.lblDestino);
    // Only the run screen's top gives way: its bottom and the buttons stay.
    QCOMPARE(screen.left(), drawnRunScreen.left());
    QCOMPARE(screen.width(), drawnRunScreen.width());
    QCOMPARE(screen.bottom(), drawnRunScreen.bottom());
    QVERIFY(screen.bottom() < window.OKButton->y());

    // The text stays as read; only what is drawn is cut.
    QCOMPARE(window.lblDestino->text(), destination);
    QCOMPARE(window.lblDestino->toolTip(), destination);
    const QString shown = window.lblDestino->shownText();
    QVERIFY2(shown.endsWith(shownEnd), qPrintable(shown));
    // The shown text keeps the path's start and its last part. For example, longPath must begin
    // with "/tm" and end with "…/copia_diaria.zip". A file name wider than half the line keeps
    // only its own tail, with no folder separator before it.
    QVERIFY2(shown.startsWith(destination.left(3)), qPrintable(shown));
    QVERIFY(window.lblDestino->fontMetrics().horizontalAdvance(shown) <=
            window.lblDestino->contentsRect().width());

    // A short title loaded again brings the drawn layout back.
    QVERIFY(
        TextFile::write(m_dir->filePath("copy.txt"), "T=Curta\r\nF=/a/b.txt\r\nD=/c/d.zip\r\n"));
    // LoadJob reloads at once, without the timer, so the checks follow directly.
    window.LoadJob();
    QCOMPARE(window.lblDestino->geometry(), drawnDestination);
    QCOMPARE(window.EcrTxt->geometry(), drawnRunScreen);
    QCOMPARE(window.lblDestino->shownText(), QStringLiteral("/c/d.zip"));
}

namespace {
// Qt's texts of the text boxes' context menus, as Portugal words them.
const QList<std::pair<const char *, QString>> kMenuWords = {
    {"&Undo", "Desfazer"},
    {"&Redo", "Refazer"},
    {"Cu&t", "Cortar"},
    {"&Copy", "Copiar"},
    {"&Paste", "Colar"},
    {"Delete", "Eliminar"},
    {"Select All", "Selecionar tudo"},
    {"Copy &Link Location", "Copiar endereço da ligação"},
};

// A menu's action texts, without their "&" and shortcuts.
QStringList actionTexts(QMenu *menu)
{
    // Removes "&" and drops anything after a tab, which is where a shortcut's text goes, so the
    // texts compare with the plain words.
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().remove(u'&').section(u'\t', 0, 0);
    }
    return texts;
}

// The box that a context menu is asked of, in the window it lives in.
struct MenuSource
{
    // Owns the window; exactly one of the two box pointers is set, and the point is used only by
    // the rich text box.
    std::unique_ptr<QWidget> window;
    QTextEdit *richBox = nullptr;
    QPlainTextEdit *plainBox = nullptr;
    QPoint at;
};
} // namespace

void TestMainWindow::contextMenusSpeakPortugalsPortuguese_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("expected");
    // An editable box offers the seven editing words. Read-only boxes offer only Copiar and
    // Selecionar tudo, and a link adds its own entry.
    QTest::newRow("job editor") << "editor"
                                << QStringList{"Desfazer", "Refazer",  "Cortar",         "Copiar",
                                               "Colar",    "Eliminar", "Selecionar tudo"};
    QTest::newRow("history viewer") << "viewer" << QStringList{"Copiar", "Selecionar tudo"};
    QTest::newRow("run screen") << "run screen" << QStringList{"Copiar", "Selecionar tudo"};
    QTest::newRow("a link in the help window")
        << "link" << QStringList{"Copiar", "Copiar endereço da ligação", "Selecionar tudo"};
}

// Debian's European Portuguese catalogue lacks the text boxes' menu; ours has
// it, ahead of the Brazilian one.
void TestMainWindow::contextMenusSpeakPortugalsPortuguese()
{
    QFETCH(QString, box);
    QFETCH(QStringList, expected);
    const QString ownFolder = qEnvironmentVariable("COPIAS_BIN_DIR");
    // Static, so the catalogues load on the first row only and stay installed for every later row.
    static const QStringList installed = QtTranslations::load(qApp, ownFolder);
    // The program's own catalogue must be among those loaded from the build folder; the failure
    // message names the folder and what was found.
    QVERIFY2(installed.contains(QtTranslations::kOwnCatalogue),
             qPrintable("not in " + ownFolder + ": " + installed.join(", ")));

    MenuSource where;
    if (box == u"editor") {
        auto editor = std::make_unique<frmEditor>(nullptr);
        where.plainBox = editor->texto;
        where.window = std::move(editor);
    } else if (box == u"viewer") {
        auto viewer = std::make_unique<frmLog>(nullptr);
        where.plainBox = viewer->texto;
        where.window = std::move(viewer);
    } else if (box == u"run screen") {
        auto window = std::make_unique<frmCopia>(frmCopia::Mode::Interactive);
        where.plainBox = window->EcrTxt;
        where.window = std::move(window);
    } else {
        auto browser = std::make_unique<QTextBrowser>();
        // One link as the only text; position 2 lies inside the link's text, so the menu asked at
        // that point offers to copy the link's address.
        browser->setHtml("<p><a href='topico.htm'>ligação</a></p>");
        QTextCursor cursor(browser->document());
        cursor.setPosition(2);
        where.at = browser->cursorRect(cursor).center();
        where.richBox = browser.get();
        where.window = std::move(browser);
    }
    where.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(where.window.get()));
    // Selects all text first, so the menu is built with a selection present.
    if (where.plainBox)
        where.plainBox->selectAll();
    // The menu returned belongs to the caller; the unique_ptr deletes it at the end of the test.
    const std::unique_ptr<QMenu> menu(where.plainBox
                                          ? where.plainBox->createStandardContextMenu()
                                          : where.richBox->createStandardContextMenu(where.at));
    const QStringList texts = actionTexts(menu.get());
    QCOMPARE(texts, expected);

    // None of the words that Brazil says otherwise, whatever its catalogue holds.
    QTranslator brazil;
    // Without the Brazilian catalogue there is nothing to compare against, and the test ends
    // having passed the first check.
    if (!brazil.load("qtbase_pt_BR.qm", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    for (const auto &[source, portugal] : kMenuWords) {
        // Words that catalogue leaves untranslated, or translates the same as Portugal does, prove
        // nothing and are skipped.
        const QString brazilian = brazil.translate("QWidgetTextControl", source).remove(u'&');
        if (!brazilian.isEmpty() && brazilian != portugal)
            QVERIFY2(!texts.contains(brazilian), qPrintable(brazilian));
    }
}

// Each fixed line of the run header, the 52-sign rule the widest, stays on one
// line of the run screen, at 96 dpi and (the second run of this test) at 120;
// a long path still wraps.
void TestMainWindow::headerStaysOnItsLines()
{
    const std::unique_ptr<frmCopia> opened = windowForJob("Cópia diária", "/c/d.zip");
    QVERIFY(opened);
    frmCopia &window = *opened;
    // The DPI is checked only when COPIAS_TEST_DPI is set to a non-zero value.
    if (const int dpi = qEnvironmentVariableIntValue("COPIAS_TEST_DPI"))
        QCOMPARE(window.EcrTxt->logicalDpiY(), dpi);
    QTRY_VERIFY(window.OKButton->isEnabled());
    const QString path = "/srv/copias/um/caminho/bastante/longo/para/o/arquivo/da/contabilidade/"
                         "de/todo/o/ano/copia.zip";
    window.runLog().AddLine("Copiar Ficheiros> " + path);
    // Lets the new line be laid out before its lines are counted.
    QApplication::processEvents();

    QPlainTextEdit *screen = window.EcrTxt;
    QTextDocument *document = screen->document();
    const auto linesOf = [&](int block) { return laidOutLines(*screen, block); };
    // Block 2 is the 52-sign rule, and block 1 the start-of-run line.
    QCOMPARE(document->findBlockByNumber(2).text(), QString(52, u'='));
    QVERIFY(document->findBlockByNumber(1).text().startsWith("INICIO DA EXECUÇÃO: "));
    QCOMPARE(linesOf(1), 1);
    QCOMPARE(linesOf(2), 1);
    const qreal rule = QFontMetricsF(screen->font(), screen).horizontalAdvance(QString(52, u'='));
    // The rule must fit between the document's left and right margins, so it never wraps.
    QVERIFY2(rule <= screen->viewport()->width() - 2 * document->documentMargin(),
             qPrintable(QString::number(rule)));
    // The rule is not made to fit by shrinking the font below 6 points.
    QVERIFY(screen->font().pointSizeF() >= 6);
    // The last block is the empty one left by the final newline, so the block before it holds the
    // added path line.
    const QTextBlock last = document->lastBlock().previous();
    QVERIFY(last.text().endsWith(path));
    // The path still wraps onto more than one line, and nothing scrolls sideways.
    QVERIFY(linesOf(last.blockNumber()) > 1);
    QCOMPARE(screen->horizontalScrollBar()->maximum(), 0);
}

// A title longer than the heading's two lines is cut with "…" and whole in the
// tooltip; the destination line stays where a two-line title puts it.
void TestMainWindow::cutTitleIsWholeInItsTooltip()
{
    const QString twoLines = "CÓPIA DIÁRIA DOS FICHEIROS DA CONTABILIDADE E DAS BASES DE DADOS";
    const QString threeLines = "Uma cópia com um título muito comprido que não cabe de maneira "
                               "nenhuma na janela principal do programa de cópias <diárias>";
    const std::unique_ptr<frmCopia> opened = windowForJob(twoLines, "/c/d.zip");
    QVERIFY(opened);
    frmCopia &window = *opened;
    QTRY_VERIFY(window.OKButton->isEnabled());
    // A two-line title fits: nothing cut and no tooltip. The geometries saved here are compared
    // after the longer title loads.
    QVERIFY(!window.Label1->isCut());
    QVERIFY(window.Label1->toolTip().isEmpty());
    const QRect destination = window.lblDestino->geometry();
    const QRect screen = window.EcrTxt->geometry();

    QVERIFY(TextFile::write(m_dir->filePath("copy.txt"),
                            "T=" + threeLines + "\r\nF=/a/b.txt\r\nD=/c/d.zip\r\n"));
    window.LoadJob();
    QCOMPARE(window.Label1->text(), threeLines);
    // The three-line title needs more height than the label has, so it is cut and shown whole in
    // the tooltip.
    QVERIFY(window.Label1->heightForWidth(window.Label1->width()) > window.Label1->height());
    QVERIFY(window.Label1->isCut());
    QCOMPARE(window.Label1->toolTip(), threeLines);
    // The destination line and the run screen keep the places a two-line title gives them.
    QCOMPARE(window.lblDestino->geometry(), destination);
    QCOMPARE(window.EcrTxt->geometry(), screen);

    // As the mouse shows it.
    QHelpEvent hover(QEvent::ToolTip, window.Label1->rect().center(),
                     window.Label1->mapToGlobal(window.Label1->rect().center()));
    QApplication::sendEvent(window.Label1, &hover);
    // Waited for, since the tooltip may show after the event is handled.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), threeLines);
    // Hidden so that it does not linger into the following tests.
    QToolTip::hideText();

    // A title that fits again has no tooltip.
    QVERIFY(
        TextFile::write(m_dir->filePath("copy.txt"), "T=Curta\r\nF=/a/b.txt\r\nD=/c/d.zip\r\n"));
    window.LoadJob();
    QVERIFY(!window.Label1->isCut());
    QVERIFY(window.Label1->toolTip().isEmpty());
}

void TestMainWindow::defaultLookFollowsEnter_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("focus");
    // The button expected to look default; empty means none may.
    QTest::addColumn<QString>("looksDefault"); // empty: no button

    QTest::newRow("main: run screen") << "frmCopia"
                                      << "EcrTxt"
                                      << "OKButton";
    QTest::newRow("main: Executar") << "frmCopia"
                                    << "OKButton"
                                    << "OKButton";
    QTest::newRow("main: Abandonar") << "frmCopia"
                                     << "CancelButton"
                                     << "CancelButton";
    QTest::newRow("main: help button") << "frmCopia"
                                       << "btHelp"
                                       << "";
    QTest::newRow("viewer: history") << "frmLog"
                                     << "texto"
                                     << "CancelButton";
    QTest::newRow("viewer: Limpar Historial") << "frmLog"
                                              << "btn_Clear"
                                              << "btn_Clear";
    QTest::newRow("viewer: Abandonar") << "frmLog"
                                       << "CancelButton"
                                       << "CancelButton";
    QTest::newRow("editor: job text") << "frmEditor"
                                      << "texto"
                                      << "";
    QTest::newRow("editor: Bases de dados") << "frmEditor"
                                            << "btBds"
                                            << "btBds";
    QTest::newRow("editor: Gravar") << "frmEditor"
                                    << "OKButton"
                                    << "OKButton";
    QTest::newRow("editor: Abandonar") << "frmEditor"
                                       << "CancelButton"
                                       << "CancelButton";
}

// Enter goes to the focused button, or to the window's default button while
// no button has the focus; the default button's look goes with it.
void TestMainWindow::defaultLookFollowsEnter()
{
    QFETCH(QString, window);
    QFETCH(QString, focus);
    QFETCH(QString, looksDefault);
    // A valid job, so the main window enables Executar before its focus is moved.
    writeRunnableJob();
    std::unique_ptr<QWidget> shown;
    if (window == u"frmCopia")
        shown = std::make_unique<frmCopia>(frmCopia::Mode::Interactive);
    else if (window == u"frmLog")
        shown = std::make_unique<frmLog>(nullptr);
    else
        shown = std::make_unique<frmEditor>(nullptr);
    shown->show();
    QVERIFY(QTest::qWaitForWindowActive(shown.get()));
    if (auto *main = qobject_cast<frmCopia *>(shown.get()))
        QTRY_VERIFY(main->OKButton->isEnabled());
    if (auto *editor = qobject_cast<frmEditor *>(shown.get()))
        editor->texto->insertPlainText("B=Stock\n"); // Gravar takes the focus only when enabled

    // From every other place, so that the look must move to get there.
    const QList<QWidget *> places = shown->findChildren<QWidget *>();
    for (QWidget *from : places) {
        if (from->objectName() == focus || from->focusPolicy() == Qt::NoFocus ||
            !from->isVisible() || !from->isEnabled() || from->objectName().isEmpty())
            continue;
        from->setFocus(Qt::TabFocusReason);
        auto *target = shown->findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        QStringList lookingDefault;
        for (QPushButton *button : shown->findChildren<QPushButton *>()) {
            if (button->isDefault())
                lookingDefault << button->objectName();
        }
        // The names are joined, so two buttons looking default, or none where one is expected,
        // both fail the comparison.
        QCOMPARE(lookingDefault.join(", "), looksDefault);
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
