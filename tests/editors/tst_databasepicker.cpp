// The database picker through the real FreeTDS ODBC driver against the test
// server, and the editor's exchange with it.
#include "Cls2001Criptar.h"
#include "ProgramFolder.h"
#include "ScrambledPassword.h"
#include "TdsTestServer.h"
#include "TextBox.h"
#include "WhenShown.h"
#include "frmEditor.h"
#include "frmSelBDs.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// The test server's only login; init writes the same pair into the connection string, and several
// tests compare the password the server received with kPassword.
const QString kUser = QStringLiteral("sa");
const QString kPassword = QStringLiteral("Segr3do;x");

// Returns the texts of all rows in list order.
QStringList items(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Clicks the item's check box with the mouse, where the style draws it.
void clickCheckBox(QListWidget *list, int row)
{
    // Rebuilds the style option the view uses for that row, so subElementRect gives the
    // check-indicator rectangle the style paints and the click lands on the box rather than
    // elsewhere in the row.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(list->item(row));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = list->item(row)->text();
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// Counts the message boxes that come up and closes each with its button.
class MessageBoxWatcher : public QObject
{
public:
    // Filtering at the application level sees events of every object, including message boxes the
    // picker creates itself.
    MessageBoxWatcher() { qApp->installEventFilter(this); }
    ~MessageBoxWatcher() override { qApp->removeEventFilter(this); }

    int count = 0;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        // Reacts only to Show, so each box is counted once; text, title and icon keep the last box
        // seen.
        if (box && event->type() == QEvent::Show) {
            ++count;
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            // The click is deferred to the next loop turn because the box is only now being shown;
            // passing box as context drops the call if the box is destroyed first.
            QTimer::singleShot(0, box, [box] { box->buttons().constFirst()->click(); });
        }
        // Returning false lets the event reach the box unchanged.
        return false;
    }
};
} // namespace

class TestDatabasePicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listsTheUserDatabases();
    void checksFollowTheButtons();
    void emptyListOffersNothing();
    void carregarPutsTheChosenLinesInFront_data();
    void carregarPutsTheChosenLinesInFront();
    void leavingChangesNothing_data();
    void leavingChangesNothing();
    void connectionFailureIsShownOnce_data();
    void connectionFailureIsShownOnce();
    void scrambledPasswordIsAccepted();
    void editorTakesThePickedDatabases();
    void editorKeepsItsTextWhenThePickerIsLeft();
    void buttonsShowPictureAndWholeCaption();
    void connectionStringFaultsAreWordedInPortuguese_data();
    void connectionStringFaultsAreWordedInPortuguese();

private:
    void writeSettings(const QString &connectionString);
    // Shows the picker and waits until the list is loaded.
    void showLoaded(frmSelBDs &picker);

    // Recreated for each test by init, so every test starts with an empty folder and a server
    // holding only the databases added there.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<TdsTestServer> m_server;
};

void TestDatabasePicker::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The picker reads its connection settings from InstSS.txt in this folder.
    ProgramFolder::setPath(m_folder->path());
    m_server = std::make_unique<TdsTestServer>();
    m_server->addLogin(kUser, kPassword);
    m_server->addDatabase(QStringLiteral("Vendas"));
    // Vendas and Stock are the user databases most tests expect, listed alphabetically as Stock,
    // Vendas.
    m_server->addDatabase(QStringLiteral("Stock"));
    writeSettings(m_server->adoConnectionString(kUser, kPassword));
}

void TestDatabasePicker::cleanup()
{
    // Stops the server after each test; the folder is replaced at the next init.
    m_server.reset();
}

void TestDatabasePicker::writeSettings(const QString &connectionString)
{
    // Spaces around the string and a second line are written on purpose: the picker still
    // connects, so it must take only the first line, trimmed.
    writeBytes(m_folder->filePath(QStringLiteral("InstSS.txt")),
               "  " + connectionString.toUtf8() + "  \r\nsegunda linha\r\n");
}

void TestDatabasePicker::showLoaded(frmSelBDs &picker)
{
    picker.show();
    // The timer is already running right after show, so loading waits for its tick; QTRY then
    // polls until it has stopped.
    QVERIFY(picker.Timer1->isActive());
    // The list is loaded within the timer's tick.
    QTRY_VERIFY(!picker.Timer1->isActive());
}

void TestDatabasePicker::listsTheUserDatabases()
{
    // MSDB and Master must be left out whatever their letter case, and "  Loja " must appear
    // trimmed.
    m_server->addDatabase(QStringLiteral("MSDB"));
    m_server->addDatabase(QStringLiteral("Master"));
    m_server->addDatabase(QStringLiteral("  Loja "));

    frmSelBDs picker;
    picker.show();
    QCOMPARE(picker.windowTitle(), QStringLiteral("Seleccionar bases de dados"));
    // The window is up before the list is asked for.
    QVERIFY(!m_server->statements().contains(
        QStringLiteral("SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME")));
    QTRY_VERIFY(!picker.Timer1->isActive());

    QVERIFY(m_server->statements().contains(
        QStringLiteral("SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME")));
    // Alphabetical, with spaces trimmed and the system databases gone.
    QCOMPARE(items(picker.ListaBDS), (QStringList{"Loja", "Stock", "Vendas"}));
    for (int i = 0; i < picker.ListaBDS->count(); ++i)
        QCOMPARE(picker.ListaBDS->item(i)->checkState(), Qt::Unchecked);
    QCOMPARE(picker.ListaBDS->currentRow(), 0);
    QVERIFY(picker.ListaBDS->isEnabled());
    // With nothing checked, only Tudo, the list and Abandonar are usable.
    QVERIFY(!picker.btSel[1]->isEnabled());
    QVERIFY(!picker.OKButton->isEnabled());
    QVERIFY(picker.CancelButton->isEnabled());
    // The server received the password exactly as written in the settings.
    QCOMPARE(m_server->logins().constLast().password, kPassword);
}

void TestDatabasePicker::checksFollowTheButtons()
{
    frmSelBDs picker;
    showLoaded(picker);
    QCOMPARE(items(picker.ListaBDS), (QStringList{"Stock", "Vendas"}));

    // Each toggle updates OK and Anular: enabled once any row is checked, disabled again when none
    // is.
    clickCheckBox(picker.ListaBDS, 0);
    QCOMPARE(picker.ListaBDS->item(0)->checkState(), Qt::Checked);
    QVERIFY(picker.OKButton->isEnabled());
    QVERIFY(picker.btSel[1]->isEnabled());

    clickCheckBox(picker.ListaBDS, 0);
    QCOMPARE(picker.ListaBDS->item(0)->checkState(), Qt::Unchecked);
    QVERIFY(!picker.OKButton->isEnabled());
    QVERIFY(!picker.btSel[1]->isEnabled());

    // Tudo checks every row; Anular then clears them all, and both follow the same enabling rule.
    picker.btSel[0]->click(); // "Tudo"
    QCOMPARE(picker.btSel[0]->text(), QStringLiteral("Tudo"));
    for (int i = 0; i < picker.ListaBDS->count(); ++i)
        QCOMPARE(picker.ListaBDS->item(i)->checkState(), Qt::Checked);
    QVERIFY(picker.OKButton->isEnabled());
    QVERIFY(picker.btSel[1]->isEnabled());

    picker.btSel[1]->click(); // "Anular"
    QCOMPARE(picker.btSel[1]->text(), QStringLiteral("Anular"));
    for (int i = 0; i < picker.ListaBDS->count(); ++i)
        QCOMPARE(picker.ListaBDS->item(i)->checkState(), Qt::Unchecked);
    QVERIFY(!picker.OKButton->isEnabled());
    QVERIFY(!picker.btSel[1]->isEnabled());

    // Neither Enter nor Esc belongs to a button here.
    QTest::keyClick(picker.ListaBDS, Qt::Key_Escape);
    QTest::keyClick(picker.ListaBDS, Qt::Key_Return);
    // The picker is still up after Esc and Return, so neither reaches a default or cancel button.
    QVERIFY(picker.isVisible());
}

void TestDatabasePicker::emptyListOffersNothing()
{
    // Replacing m_server destroys the server made in init; the new one has no user databases, so
    // the settings are written again for its port.
    m_server = std::make_unique<TdsTestServer>(); // system databases only
    m_server->addLogin(kUser, kPassword);
    writeSettings(m_server->adoConnectionString(kUser, kPassword));

    frmSelBDs picker;
    showLoaded(picker);
    QCOMPARE(picker.ListaBDS->count(), 0);
    // Tudo on an empty list checks nothing, so OK and Anular stay disabled.
    picker.btSel[0]->click();
    QVERIFY(!picker.OKButton->isEnabled());
    QVERIFY(!picker.btSel[1]->isEnabled());
}

void TestDatabasePicker::carregarPutsTheChosenLinesInFront_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // The checked rows are Stock and Vendas; one "B=" line each is put before the existing text,
    // Vendas first, with no check for names already present, and empty text gives just the two
    // lines.
    QTest::newRow("in reverse list order") << "T=Copia\r\nD=x.zip\r\n"
                                           << "B=Vendas\r\nB=Stock\r\nT=Copia\r\nD=x.zip\r\n";
    QTest::newRow("a database already named is added again")
        << "B=Stock\r\n"
        << "B=Vendas\r\nB=Stock\r\nB=Stock\r\n";
    QTest::newRow("empty text") << ""
                                << "B=Vendas\r\nB=Stock\r\n";
}

void TestDatabasePicker::carregarPutsTheChosenLinesInFront()
{
    QFETCH(QString, text);
    frmSelBDs picker;
    picker.ListaTexto = text;
    showLoaded(picker);
    // Row 1 is clicked before row 0, so the click order does not decide the line order.
    clickCheckBox(picker.ListaBDS, 1);
    clickCheckBox(picker.ListaBDS, 0);
    picker.OKButton->click();
    QVERIFY(picker.bOk);
    QVERIFY(!picker.isVisible());
    QTEST(picker.ListaTexto, "result");
}

void TestDatabasePicker::leavingChangesNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Abandonar") << false;
    QTest::newRow("close box") << true;
}

void TestDatabasePicker::leavingChangesNothing()
{
    QFETCH(bool, closeBox);
    frmSelBDs picker;
    // Tudo is pressed first so something is checked; leaving either way must still keep ListaTexto
    // and leave bOk false.
    picker.ListaTexto = QStringLiteral("T=x\r\n");
    showLoaded(picker);
    picker.btSel[0]->click();
    if (closeBox)
        picker.close();
    else
        picker.CancelButton->click();
    QVERIFY(!picker.isVisible());
    QVERIFY(!picker.bOk);
    QCOMPARE(picker.ListaTexto, QStringLiteral("T=x\r\n"));
}

void TestDatabasePicker::connectionFailureIsShownOnce_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("failure");
    // Each row breaks the connection a different way; failure is text the message must also
    // contain, and an empty one checks only the prefix plus some reason.
    QTest::newRow("no connection settings file") << "none"
                                                 << "";
    QTest::newRow("login refused") << "wrong password"
                                   << "Login failed";
    QTest::newRow("server not listening") << "refused"
                                          << "";
    QTest::newRow("unreadable scrambled password") << "short scrambled"
                                                   << "";
}

void TestDatabasePicker::connectionFailureIsShownOnce()
{
    QFETCH(QString, settings);
    QFETCH(QString, failure);
    if (settings == u"none") {
        // QFile::remove fails if the file is missing, so the settings file from init must exist
        // here.
        QVERIFY(QFile::remove(m_folder->filePath(QStringLiteral("InstSS.txt"))));
    } else if (settings == u"wrong password") {
        writeSettings(m_server->adoConnectionString(kUser, QStringLiteral("errada")));
    } else if (settings == u"refused") {
        m_server->setRefuseConnections(true);
    } else {
        // Three characters once unscrambled: too short to hold a password.
        Cls2001Criptar scrambler;
        scrambler.DoEncrypta(QStringLiteral("00a"), QStringLiteral("fq"));
        writeSettings(QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,%1;User ID=sa;"
                                     "PWD=[SS]%2")
                          .arg(m_server->port())
                          .arg(scrambler.Cripta()));
    }

    // Created before the picker so the box raised while loading is counted.
    MessageBoxWatcher watcher;
    frmSelBDs picker;
    picker.show();
    // Exactly one box; the next QTRY waits until it has closed and no modal window other than the
    // picker remains.
    QTRY_COMPARE(watcher.count, 1);
    QTRY_VERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &picker);

    QCOMPARE(watcher.title, QStringLiteral("Lista de Base de Dados"));
    QCOMPARE(watcher.icon, QMessageBox::Critical);
    const QString prefix = QStringLiteral("Erro na ligação:");
    QVERIFY2(watcher.text.startsWith(prefix) && watcher.text.size() > prefix.size(),
             qPrintable(watcher.text));
    QVERIFY2(watcher.text.contains(failure), qPrintable(watcher.text));

    // Only "Abandonar" is left to press.
    QVERIFY(!picker.btSel[0]->isEnabled());
    QVERIFY(!picker.btSel[1]->isEnabled());
    QVERIFY(!picker.OKButton->isEnabled());
    QVERIFY(!picker.ListaBDS->isEnabled());
    QVERIFY(picker.CancelButton->isEnabled());
    picker.CancelButton->click();
    QVERIFY(!picker.bOk);
    // Still one box: pressing Abandonar after a failure raises no second message.
    QCOMPARE(watcher.count, 1);
}

void TestDatabasePicker::scrambledPasswordIsAccepted()
{
    // The password is passed through ScrambledPassword::scramble, with no "[SS]" in front; the
    // server must still get kPassword and accept the login.
    writeSettings(QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,%1;User ID=sa;PWD=%2")
                      .arg(m_server->port())
                      .arg(ScrambledPassword::scramble(kPassword)));
    frmSelBDs picker;
    showLoaded(picker);
    QCOMPARE(items(picker.ListaBDS), (QStringList{"Stock", "Vendas"}));
    QCOMPARE(m_server->logins().constLast().password, kPassword);
    QVERIFY(m_server->logins().constLast().accepted);
}

void TestDatabasePicker::editorTakesThePickedDatabases()
{
    writeBytes(m_folder->filePath(QStringLiteral("copy.txt")), "T=Copia\r\nD=x.zip\r\n");
    frmEditor editor;
    editor.show();
    QVERIFY(!editor.OKButton->isEnabled());

    // Registered before btBds is clicked, because the click shows the picker modally; the callback
    // checks the editor hands over its text with CRLF lines, then checks all and confirms.
    whenShown<frmSelBDs>([](frmSelBDs *picker) {
        QCOMPARE(picker->ListaTexto, QStringLiteral("T=Copia\r\nD=x.zip\r\n"));
        QTRY_VERIFY(!picker->Timer1->isActive());
        picker->btSel[0]->click();
        picker->OKButton->click();
    });
    editor.btBds->click();

    // The editor shows LF lines with the picked lines in front, and saving writes them back with
    // CRLF.
    QCOMPARE(editor.texto->toPlainText(), QStringLiteral("B=Vendas\nB=Stock\nT=Copia\nD=x.zip\n"));
    QVERIFY(editor.OKButton->isEnabled());
    editor.OKButton->click();
    QVERIFY(editor.bOk);
    QCOMPARE(fileBytes(m_folder->filePath(QStringLiteral("copy.txt"))),
             QByteArray("B=Vendas\r\nB=Stock\r\nT=Copia\r\nD=x.zip\r\n"));
}

void TestDatabasePicker::editorKeepsItsTextWhenThePickerIsLeft()
{
    writeBytes(m_folder->filePath(QStringLiteral("copy.txt")), "T=Copia\r\n");
    frmEditor editor;
    editor.show();

    whenShown<frmSelBDs>([](frmSelBDs *picker) {
        QTRY_VERIFY(!picker->Timer1->isActive());
        picker->btSel[0]->click();
        picker->CancelButton->click();
    });
    editor.btBds->click();

    // The text is unchanged and Gravar stays disabled, since leaving the picker is not an edit.
    QCOMPARE(editor.texto->toPlainText(), QStringLiteral("T=Copia\n"));
    QVERIFY(!editor.OKButton->isEnabled());
    // Each use connects afresh and the connection goes with the window.
    QTRY_COMPARE(m_server->openSessions(), 0);
}

void TestDatabasePicker::buttonsShowPictureAndWholeCaption()
{
    frmSelBDs picker;
    const QList<QPushButton *> buttons = {picker.btSel[0], picker.btSel[1], picker.OKButton,
                                          picker.CancelButton};
    // Each button needs an icon and a size at least as large as its sizeHint, so the caption is
    // not cut.
    for (QPushButton *button : buttons) {
        QVERIFY2(!button->icon().isNull(), qPrintable(button->text()));
        const QSize needed = button->sizeHint();
        QVERIFY2(needed.width() <= button->width() && needed.height() <= button->height(),
                 qPrintable(QStringLiteral("%1 needs %2x%3, has %4x%5")
                                .arg(button->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(button->width())
                                .arg(button->height())));
    }
    QCOMPARE(picker.CancelButton->text(), QStringLiteral("Abandonar"));
}

// What the translation refuses reaches the user's message box in Portuguese.
void TestDatabasePicker::connectionStringFaultsAreWordedInPortuguese_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("message");
    // Each row's connection string is refused as written; the message must equal the prefix
    // followed directly by the row's text.
    QTest::newRow("integrated security")
        << "Provider=SQLOLEDB;Data Source=s;Integrated Security=SSPI"
        << "A autenticação integrada do Windows (Integrated Security / Trusted_Connection) não "
           "está disponível neste sistema; indique um User ID e uma Password na cadeia de ligação.";
    QTest::newRow("no server") << "Provider=SQLOLEDB;User ID=sa"
                               << "A cadeia de ligação não indica o servidor (Data Source ou "
                                  "Server).";
    QTest::newRow("bad port") << "Server=s,abc"
                              << "A porta \"abc\" da cadeia de ligação não é válida.";
}

void TestDatabasePicker::connectionStringFaultsAreWordedInPortuguese()
{
    QFETCH(QString, settings);
    QFETCH(QString, message);
    writeSettings(settings);
    MessageBoxWatcher watcher;
    frmSelBDs picker;
    picker.show();
    QTRY_COMPARE(watcher.count, 1);
    QCOMPARE(watcher.text, QStringLiteral("Erro na ligação:") + message);
    picker.CancelButton->click();
}

QTEST_MAIN(TestDatabasePicker)
#include "tst_databasepicker.moc"
