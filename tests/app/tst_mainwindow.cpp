#include "HelpWindow.h"
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "TextFile.h"
#include "WhenShown.h"
#include "frmAbout.h"
#include "frmCopia.h"
#include "frmEditor.h"
#include "frmLog.h"
#include "principal.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ProgramFolder::setPath(m_dir->path());
    MessageGateway::reset();
}

void TestMainWindow::commandLineChoosesMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("unattended");
    QTest::newRow("AUTO") << QStringList{"AUTO"} << true;
    QTest::newRow("auto") << QStringList{"auto"} << true;
    QTest::newRow("aUtO") << QStringList{"aUtO"} << true;
    QTest::newRow("none") << QStringList{} << false;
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
    frmCopia window(frmCopia::Mode::Interactive);
    QCOMPARE(window.windowTitle(), QStringLiteral("Veltrona - Copias v2008.1.1"));
    QCOMPARE(window.Label1->text(), QStringLiteral("Copiar ficheiros de backups"));
    QCOMPARE(window.OKButton->text(), QStringLiteral("Executar"));
    QCOMPARE(window.CancelButton->text(), QStringLiteral("Abandonar"));
    QVERIFY(!window.OKButton->isEnabled());
    QVERIFY(!window.mnuExecutar->isEnabled());
    QVERIFY(window.Barra->isHidden());
    QCOMPARE(window.centralWidget()->width(), 535);
    QCOMPARE(window.EcrTxt->geometry(), QRect(104, 52, 425, 149));
    QStringList menu;
    for (QAction *a : window.mnuGeral->actions())
        menu << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(menu, (QStringList{"Editar Configuração", "Consultar Historial", "-", "&Executar", "-",
                                "&Sair"}));
    QVERIFY(!window.panelTime->text().isEmpty());
    QVERIFY(!window.panelDate->text().isEmpty());
}

void TestMainWindow::loadsJob_data()
{
    QTest::addColumn<QByteArray>("job"); // empty: no job file
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("screenLines");

    const QString design = "Copiar ficheiros de backups";
    QTest::newRow("no job file") << QByteArray() << "Sem configurações definidas" << false << design
                                 << " Destino :" << 3;
    QTest::newRow("invalid job") << QByteArray("B=Vendas\r\nD=/x.zip\r\n")
                                 << "Configurações inválidas" << false << design << "/x.zip" << 7;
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
    QTRY_VERIFY(!window.Timer1->isActive());
    QTEST(window.panelText->text(), "status");
    QTEST(window.OKButton->isEnabled(), "executable");
    QTEST(window.mnuExecutar->isEnabled(), "executable");
    QTEST(window.Label1->text(), "heading");
    QTEST(window.lblDestino->text(), "destination");
    const QStringList lines = window.EcrTxt->toPlainText().split('\n');
    QTEST(int(lines.size() - 1), "screenLines");
    QVERIFY(lines.at(1).startsWith("INICIO DA EXECUÇÃO: "));
}

void TestMainWindow::keepsHeadingForEmptyTitle()
{
    QVERIFY(TextFile::write(m_dir->filePath("copy.txt"), "T=   \r\nB=Vendas\r\n"));
    frmCopia window(frmCopia::Mode::Interactive);
    window.Label1->setText("Anterior");
    QTRY_VERIFY(window.OKButton->isEnabled());
    QCOMPARE(window.Label1->text(), QStringLiteral("Anterior"));
}

void TestMainWindow::pausesUnlessMinimised()
{
    frmCopia window(frmCopia::Mode::Interactive);
    window.setPausePolicy(frmCopia::PausePolicy::Always);
    window.show();
    QTRY_VERIFY(!window.Timer1->isActive());
    const int before = window.pauseCount();
    bool repainted = false;
    QTimer::singleShot(0, [&] { repainted = true; });
    window.runLog().AddLine("linha");
    QCOMPARE(window.pauseCount(), before + 1);
    QVERIFY(repainted); // the event loop had its turn

    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.runLog().AddLine("minimizada");
    window.runLog().AppendText("x");
    QCOMPARE(window.pauseCount(), before + 1);
    QCOMPARE(window.panelText->text(), QStringLiteral("x"));

    window.showNormal();
    QTRY_VERIFY(!window.isMinimized());
    window.runLog().AddLine("restaurada");
    QCOMPARE(window.pauseCount(), before + 2);
}

void TestMainWindow::opensHelpTopics()
{
    const QString built = QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath("helpTrevanto.chm");
    if (!QFile::exists(built))
        QSKIP("the help file was not built (chmcmd missing)");
    const QString helpFile = m_dir->filePath("helpTrevanto.chm");
    QVERIFY(QFile::copy(built, helpFile));
    frmCopia window(frmCopia::Mode::Interactive, helpFile);
    window.show();
    window.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &window);

    window.btHelp->click();
    QVERIFY(HelpWindow::instance());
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
        const auto close = qScopeGuard([editor] { editor->CancelButton->click(); });
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), editor);
        QTest::keyClick(editor->texto, Qt::Key_F1);
        QTRY_COMPARE(HelpWindow::instance()->topic(), 10006);
        editorTopic = HelpWindow::instance()->topic();
    });
    window.mnuEditor->trigger();
    QCOMPARE(editorTopic, 10006);
    HelpWindow::instance()->close();
}

void TestMainWindow::savingTheJobReloadsIt()
{
    frmCopia window(frmCopia::Mode::Interactive);
    window.show();
    QTRY_COMPARE(window.panelText->text(), QStringLiteral("Sem configurações definidas"));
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
    window.runLog().AddLine("marca");
    whenShown<frmEditor>([](frmEditor *editor) {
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
        QTest::keyClick(about, Qt::Key_Escape);
    });
    window.mnuSobre->trigger();
    QCOMPARE(title, QStringLiteral("Veltrona - Copias v2008.1.1"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
