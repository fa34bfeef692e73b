// The About box, clicked and typed at as the user does.

#include "HelpWindow.h"
#include "MostraAjuda.h"
#include "frmAbout.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestAbout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void showsTheTitleItIsGiven();
    void closesWith_data();
    void closesWith();
    void makesItsHelpFileTheApplicationsWhenActive();
    void f1OpensTheAboutTopic();
};

void TestAbout::cleanup()
{
    // Removes the help window the F1 test may have created so that no later test finds it;
    // deleting a null pointer does nothing, so tests that open no help are unaffected.
    delete HelpWindow::instance();
}

void TestAbout::showsTheTitleItIsGiven()
{
    frmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("Sobre este programa "));
    about.Titulo = QStringLiteral("Veltrona - Copias v2008.1.1");
    // Titulo is only a field; the label shows it once the box is shown, which is why show follows
    // the assignment.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *title = about.findChild<QLabel *>(QStringLiteral("lblTitulo"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Veltrona - Copias v2008.1.1"));
    // The whole line is inside the box, not cut by its right edge.
    const int right = title->x() + title->fontMetrics().horizontalAdvance(title->text());
    QVERIFY2(right <= about.width(), qPrintable(QString::number(right)));

    // Shown again, the box loads the title of the moment.
    about.close();
    // Changed while the box is hidden; the same label must take the new title on the next show,
    // with no new box.
    about.Titulo = QStringLiteral("Veltrona - Copias v2009.2.3");
    about.show();
    QCOMPARE(title->text(), QStringLiteral("Veltrona - Copias v2009.2.3"));

    // The publisher's lines are not cut at their ends.
    for (QLabel *label : about.findChildren<QLabel *>()) {
        if (label == title || label->text().isEmpty())
            continue;
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
        QVERIFY2(about.rect().contains(label->geometry()), qPrintable(label->objectName()));
    }

    // The client area is 5700 x 3630 twips.
    QCOMPARE(about.size(), QSize(380, 242));
    auto *ok = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    QVERIFY(ok && about.rect().contains(ok->geometry()));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
}

void TestAbout::closesWith_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("OK clicked") << "click";
}

void TestAbout::closesWith()
{
    QFETCH(QString, how);
    QWidget owner;
    owner.show();
    frmAbout about(&owner);
    about.Titulo = QStringLiteral("Veltrona - Copias v2008.1.1");
    bool answered = false;
    // exec blocks, so the key or click is sent from a zero-delay timer that fires inside exec's
    // own event loop. `answered` proves the timer ran.
    QTimer::singleShot(0, &about, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&about));
        answered = true;
        if (how == QLatin1String("enter"))
            QTest::keyClick(&about, Qt::Key_Return);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&about, Qt::Key_Escape);
        else
            QTest::mouseClick(about.findChild<QPushButton *>(QStringLiteral("cmdOK")),
                              Qt::LeftButton);
    });
    // If nothing closes the box, this reject does; the elapsed check below then fails.
    QTimer::singleShot(5000, &about, &QDialog::reject); // a box that stays open fails below
    QElapsedTimer clock;
    clock.start();
    about.exec();
    QVERIFY(answered);
    QVERIFY(!about.isVisible());
    QVERIFY(clock.elapsed() < 5000);
}

void TestAbout::makesItsHelpFileTheApplicationsWhenActive()
{
    setApplicationHelpFile(QStringLiteral("/pasta/do/programa/helpTrevanto.chm"));
    frmAbout about(nullptr, QStringLiteral("/pasta/do/programa/helpTrevanto.chm"));
    // The box got its help file when it was built; the global file is changed afterwards, so
    // activation must put the box's own file back.
    setApplicationHelpFile(QStringLiteral("/outro/helpTrevanto.chm"));

    about.show();
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QCOMPARE(applicationHelpFile(), QStringLiteral("/pasta/do/programa/helpTrevanto.chm"));

    // Again each time it becomes the active window.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Cleared while another window is active, so only the box becoming active again can set the
    // file back.
    setApplicationHelpFile(QString());
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QCOMPARE(applicationHelpFile(), QStringLiteral("/pasta/do/programa/helpTrevanto.chm"));
}

void TestAbout::f1OpensTheAboutTopic()
{
#ifndef COPIAS_HELP_FILE_BUILT
    QSKIP("built without the help file (chmcmd or chmlib missing)");
#endif
    QTemporaryDir folder;
    const QString helpFile = QDir(folder.path()).filePath(QStringLiteral("helpTrevanto.chm"));
    // A copy in a temporary folder, so the test opens the built help file without touching it.
    QVERIFY(QFile::copy(
        QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath(QStringLiteral("helpTrevanto.chm")),
        helpFile));
    frmAbout about(nullptr, helpFile);
    about.show();
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(&about, Qt::Key_F1);
    QVERIFY(HelpWindow::instance());
    QCOMPARE(HelpWindow::instance()->topic(), 10001);
    QCOMPARE(HelpWindow::instance()->page(), QStringLiteral("/acerca.htm"));
    QVERIFY(about.isVisible()); // F1 is not a way to close it
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
