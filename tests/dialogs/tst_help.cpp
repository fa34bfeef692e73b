// Help through MostraAjuda and F1, shown in the program's own help window
// from a copy of the built help file in a scratch program folder.

#include "HelpContext.h"
#include "HelpWindow.h"
#include "MostraAjuda.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The built file is found through COPIAS_BIN_DIR; the tests only check that it exists and copy it.
QString builtHelpFile()
{
    return QDir(qEnvironmentVariable("COPIAS_BIN_DIR"))
        .filePath(QStringLiteral("helpTrevanto.chm"));
}

// Counts visible top-level widgets, so a test can see that a failed help request opened neither a
// help window nor a message box.
int visibleWindows()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += widget->isVisible() ? 1 : 0;
    return count;
}

// Clicks the link to `href` where the browser shows it.
bool clickLink(QTextBrowser *browser, const QString &href)
{
    // Walks every fragment for an anchor whose href equals `href` exactly, so a link with a
    // fragment must be asked for with it, as in "editor_historial.htm#historial".
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor() || fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(browser->document());
            // One character into the fragment, so the cursor rectangle's center lies over the link
            // text.
            cursor.setPosition(fragment.position() + 1);
            // Scrolls the view so that the point about to be clicked lies inside the viewport.
            browser->ensureCursorVisible();
            browser->setTextCursor(cursor);
            const QPoint point = browser->cursorRect(cursor).center();
            // A real mouse click on the viewport, so the browser's own link handling runs; false
            // means no such link is shown.
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
            return true;
        }
    }
    return false;
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheTopicAskedFor_data();
    void showsTheTopicAskedFor();
    void oneWindowForTheProcess();
    void followsLinksBetweenTopics();
    void takesStyleSheetFromTheFile();
    void doesNothingWithoutFileOrTopic_data();
    void doesNothingWithoutFileOrTopic();
    void findsTheFileInOtherLetterCase();
    void f1OpensTheWindowsTopic_data();
    void f1OpensTheWindowsTopic();
    void helpFromModalDialogIsUsable();

private:
    // The path of this row's copy of the help file, inside m_folder.
    QString m_helpFile;
    std::unique_ptr<QTemporaryDir> m_folder;
    // The owner passed to every help request; it is made active in init before any request.
    std::unique_ptr<QWidget> m_owner;
};

void TestHelp::initTestCase()
{
#ifndef COPIAS_HELP_FILE_BUILT
    // A skip in initTestCase skips every test function of the class.
    QSKIP("built without the help file (chmcmd or chmlib missing)");
#endif
    QVERIFY2(QFile::exists(builtHelpFile()), qPrintable(builtHelpFile()));
}

void TestHelp::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_helpFile = QDir(m_folder->path()).filePath(QStringLiteral("helpTrevanto.chm"));
    QVERIFY(QFile::copy(builtHelpFile(), m_helpFile));
    // Makes the copy the application's help file, which MostraAjuda uses when it is given an empty
    // path.
    setApplicationHelpFile(m_helpFile);
    m_owner = std::make_unique<QWidget>();
    m_owner->resize(400, 300);
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));
}

void TestHelp::cleanup()
{
    // The help window is deleted first, so that no window carries over to the next row, where
    // tests check that instance() is null.
    delete HelpWindow::instance();
    m_owner.reset();
    m_folder.reset();
}

void TestHelp::showsTheTopicAskedFor_data()
{
    QTest::addColumn<int>("topic");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("heading");
    // Each row pairs a topic number with the page it must open and a heading that page must show.
    QTest::newRow("main window's button") << 10004 << "/janela_principal.htm"
                                          << "A janela principal";
    QTest::newRow("menu item Ajuda")
        << 10003 << "/visao_geral.htm" << QString::fromUtf8("Visão geral");
    QTest::newRow("About box") << 10001 << "/acerca.htm"
                               << "Sobre este programa";
    QTest::newRow("database picker") << 10005 << "/bases_de_dados.htm"
                                     << "Seleccionar bases de dados";
    QTest::newRow("editor and history")
        << 10006 << "/editor_historial.htm" << QString::fromUtf8("Editar a configuração");
}

void TestHelp::showsTheTopicAskedFor()
{
    QFETCH(int, topic);
    QFETCH(QString, page);
    QFETCH(QString, heading);
    QString path;
    MostraAjuda(m_owner.get(), topic, path);
    // The empty path stands for the application's help file, and says so.
    QCOMPARE(path, m_helpFile);

    HelpWindow *window = HelpWindow::instance();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->topic(), topic);
    QCOMPARE(window->page(), page);
    QVERIFY2(window->browser()->toPlainText().contains(heading),
             qPrintable(window->browser()->toPlainText().left(200)));
    QVERIFY(window->windowTitle().contains(heading));
}

void TestHelp::oneWindowForTheProcess()
{
    QString path;
    MostraAjuda(m_owner.get(), 10004, path);
    // QPointer becomes null if the window is deleted, so the later comparison shows whether Esc
    // only hid it.
    QPointer<HelpWindow> first = HelpWindow::instance();
    QVERIFY(first);
    // The user closes it (Esc); help asked again brings it back.
    first->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(first));
    // Esc is sent to the browser, the widget a user types into, and it must hide the window.
    QTest::keyClick(first->browser(), Qt::Key_Escape);
    QVERIFY(!first->isVisible());

    QString again;
    MostraAjuda(m_owner.get(), 10003, again);
    QCOMPARE(HelpWindow::instance(), first.data());
    QVERIFY(first->isVisible());
    QCOMPARE(first->topic(), 10003);
    // Counting HelpWindow instances among the top-level widgets catches a second window that
    // instance() alone would not show.
    int helpWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        helpWindows += qobject_cast<HelpWindow *>(widget) ? 1 : 0;
    QCOMPARE(helpWindows, 1);
}

void TestHelp::followsLinksBetweenTopics()
{
    QString path;
    MostraAjuda(m_owner.get(), 10004, path);
    HelpWindow *window = HelpWindow::instance();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QVERIFY(clickLink(window->browser(), QStringLiteral("visao_geral.htm")));
    // QTRY_COMPARE polls, so a page load that ends later in the event loop still passes.
    QTRY_COMPARE(window->page(), QStringLiteral("/visao_geral.htm"));
    QCOMPARE(window->topic(), 10003);
    // Text from the target page itself, not only the recorded page name.
    QVERIFY(window->browser()->toPlainText().contains(QStringLiteral("InstSS.txt")));

    auto *back = window->findChild<QToolButton *>(QStringLiteral("backButton"));
    QVERIFY(back && back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(window->page(), QStringLiteral("/janela_principal.htm"));
    QCOMPARE(window->topic(), 10004);

    // A link to a part of another page.
    QVERIFY(clickLink(window->browser(), QStringLiteral("editor_historial.htm#historial")));
    QTRY_COMPARE(window->page(), QStringLiteral("/editor_historial.htm"));
    // The anchor part stays in the browser's source URL and is not part of page().
    QCOMPARE(window->browser()->source().fragment(), QStringLiteral("historial"));

    auto *home = window->findChild<QToolButton *>(QStringLiteral("homeButton"));
    QVERIFY(home);
    // Home leads to /visao_geral.htm, topic 10003's page, even though the window started at topic
    // 10004.
    QTest::mouseClick(home, Qt::LeftButton);
    QCOMPARE(window->page(), QStringLiteral("/visao_geral.htm"));
}

void TestHelp::takesStyleSheetFromTheFile()
{
    QString path;
    MostraAjuda(m_owner.get(), 10003, path);
    HelpWindow *window = HelpWindow::instance();
    QVERIFY(window);
    // Headings are dark blue only through estilo.css inside the help file.
    const QTextDocument *document = window->browser()->document();
    bool found = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text() == QString::fromUtf8("Visão geral") &&
            block.blockFormat().headingLevel() == 1) {
            QCOMPARE(block.begin().fragment().charFormat().foreground().color(),
                     QColor(0, 0, 0x80));
            found = true;
        }
    }
    QVERIFY(found);
}

void TestHelp::doesNothingWithoutFileOrTopic_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("topic");
    QTest::addColumn<bool>("windowOpen");
    // Rows with windowOpen first open topic 10004, then check that the failing request leaves that
    // window on its page.
    QTest::newRow("no help file") << "missing" << 10004 << false;
    QTest::newRow("help file deleted while its window is open") << "deleted" << 10003 << true;
    QTest::newRow("not a help file") << "garbage" << 10004 << false;
    QTest::newRow("empty file") << "empty" << 10004 << false;
    // With an unknown topic, the window that is already open must not move and no new one may
    // appear.
    QTest::newRow("unknown topic") << "good" << 12345 << false;
    QTest::newRow("unknown topic, window open") << "good" << 10002 << true;
    QTest::newRow("topic 0") << "good" << 0 << false;
    QTest::newRow("negative topic") << "good" << -10004 << false;
}

void TestHelp::doesNothingWithoutFileOrTopic()
{
    QFETCH(QString, file);
    QFETCH(int, topic);
    QFETCH(bool, windowOpen);
    if (windowOpen) {
        QString path;
        MostraAjuda(m_owner.get(), 10004, path);
        QVERIFY(HelpWindow::instance());
    }
    // `path` starts as the copy's path; each case changes either the path asked for or the file
    // behind it.
    QString path = m_helpFile;
    if (file == QLatin1String("missing")) {
        path = QDir(m_folder->path()).filePath(QStringLiteral("nada/helpTrevanto.chm"));
    } else if (file == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(m_helpFile));
    } else if (file == QLatin1String("garbage") || file == QLatin1String("empty")) {
        QFile replaced(m_helpFile);
        QVERIFY(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (file == QLatin1String("garbage"))
            replaced.write(QByteArray("ITSF") + QByteArray(5000, '\x7f'));
    }
    const int windowsBefore = visibleWindows();

    QString asked = path;
    MostraAjuda(m_owner.get(), topic, asked);

    QCOMPARE(visibleWindows(), windowsBefore); // no window, no message
    if (windowOpen) {
        QCOMPARE(HelpWindow::instance()->topic(), 10004);
        QCOMPARE(HelpWindow::instance()->page(), QStringLiteral("/janela_principal.htm"));
    } else {
        QVERIFY(!HelpWindow::instance());
    }
    // The program goes on: the next good request works.
    if (file == QLatin1String("good")) {
        QString good;
        MostraAjuda(m_owner.get(), 10005, good);
        QVERIFY(HelpWindow::instance());
        QCOMPARE(HelpWindow::instance()->topic(), 10005);
    }
}

void TestHelp::findsTheFileInOtherLetterCase()
{
    // Renamed in the same folder; the window must report the file under its real name, not the
    // lower-case name that was asked for.
    const QString upper = QDir(m_folder->path()).filePath(QStringLiteral("HELPTREVANTO.CHM"));
    QVERIFY(QFile::rename(m_helpFile, upper));
    QString path;
    MostraAjuda(m_owner.get(), 10004, path);
    QVERIFY(HelpWindow::instance());
    QCOMPARE(HelpWindow::instance()->page(), QStringLiteral("/janela_principal.htm"));
    QCOMPARE(HelpWindow::instance()->helpFile(), upper);
}

void TestHelp::f1OpensTheWindowsTopic_data()
{
    QTest::addColumn<int>("topic");
    QTest::addColumn<int>("changedTo");
    QTest::addColumn<QString>("page");
    // changedTo differs from topic when the id is set twice. The second call must replace the
    // first, and 0 clears it, so that F1 opens nothing.
    QTest::newRow("editor") << 10006 << 10006 << "/editor_historial.htm";
    QTest::newRow("picker") << 10005 << 10005 << "/bases_de_dados.htm";
    QTest::newRow("topic changed") << 10006 << 10001 << "/acerca.htm";
    QTest::newRow("no topic") << 0 << 0 << "";
    QTest::newRow("topic taken away") << 10006 << 0 << "";
}

void TestHelp::f1OpensTheWindowsTopic()
{
    QFETCH(int, topic);
    QFETCH(int, changedTo);
    QFETCH(QString, page);
    // A window like the editor: F1 while typing in its text box.
    QDialog dialog(m_owner.get());
    auto *text = new QPlainTextEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(text);
    setHelpContextId(&dialog, topic);
    if (changedTo != topic)
        setHelpContextId(&dialog, changedTo);
    QCOMPARE(helpContextId(&dialog), changedTo);
    dialog.show();
    dialog.activateWindow();
    // Active itself, not only through its owner.
    QTRY_COMPARE(QApplication::activeWindow(), &dialog);
    text->setFocus();

    // F1 is pressed in the child text box, so the help id must be found on the dialog above it.
    QTest::keyClick(text, Qt::Key_F1);
    QVERIFY(text->toPlainText().isEmpty());
    if (page.isEmpty()) {
        QVERIFY(!HelpWindow::instance());
        return;
    }
    QVERIFY(HelpWindow::instance());
    QCOMPARE(HelpWindow::instance()->topic(), changedTo);
    QCOMPARE(HelpWindow::instance()->page(), page);
}

// A modal dialog's F1 opens its own topic, not its owner's, and the help
// window can be used while the dialog waits for an answer.
void TestHelp::helpFromModalDialogIsUsable()
{
    // The owner has a topic of its own, so a window at 10005 shows that the dialog's id was chosen
    // over the owner's.
    setHelpContextId(m_owner.get(), 10004);
    QDialog dialog(m_owner.get());
    dialog.resize(200, 100);
    setHelpContextId(&dialog, 10005);

    bool checked = false;
    QTimer::singleShot(0, &dialog, [&] {
        // The guard rejects the dialog on every exit from the lambda, including the return after a
        // failed check, so exec ends even when the test fails.
        const auto close = qScopeGuard([&] { dialog.reject(); });
        dialog.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        QTest::keyClick(&dialog, Qt::Key_F1);
        HelpWindow *window = HelpWindow::instance();
        QVERIFY(window);
        QCOMPARE(window->topic(), 10005);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Clicked through the window system, which drops input to blocked windows.
        auto *home = window->findChild<QToolButton *>(QStringLiteral("homeButton"));
        QVERIFY(home);
        // The position is mapped into the help window's coordinates because the click is addressed
        // to its QWindow, not to the button.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          home->mapTo(window, home->rect().center()));
        QTRY_COMPARE(window->page(), QStringLiteral("/visao_geral.htm"));
        checked = true;
    });
    dialog.exec();
    QVERIFY(checked);
    // The help window outlives the dialog that opened it.
    QVERIFY(HelpWindow::instance() && HelpWindow::instance()->isVisible());
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
