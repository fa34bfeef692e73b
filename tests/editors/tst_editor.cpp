/*
 * Tests frmEditor, which edits copy.txt in the folder set by ProgramFolder. It shows the file with
 * LF line ends, or kTemplate when there is no file, and enables Gravar on any edit. Gravar writes
 * the text back with CRLF in the file's own encoding; Abandonar, Esc and the close box leave the
 * file as it was. Each test gets a fresh temporary folder, and MessageGateway is reset on entry
 * and exit so shown() holds only that test's messages. A failed save is reported through
 * frmInfoSS, handled with whenShown.
 */
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "ScratchMount.h"
#include "TextBox.h"
#include "Twips.h"
#include "WhenShown.h"
#include "frmEditor.h"
#include "frmInfoSS.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// The text expected when no copy.txt exists; keepsTheFileEncoding also expects it as the start of
// a newly created file.
const QByteArray kTemplate = "T=COPIA DE FICHEIRO PARA ZIP\r\n"
                             "F=<Ficheiro 1>\r\n"
                             "D=<Destino>\r\n"
                             "B=<BD 1>\r\n"
                             "L=<Localização para ficheiros de backup>\r\n";
} // namespace

class TestEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void offersTheTemplateWithoutAJobFile();
    void showsAnExistingFileUnchanged_data();
    void showsAnExistingFileUnchanged();
    void leavingDoesNotSave_data();
    void leavingDoesNotSave();
    void failedSaveTellsTheUserAndStaysOpen();
    void laysOutTheTextAndTheButtonRow();
    void tabMovesTheFocus();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void keepsTheFileEncoding_data();
    void keepsTheFileEncoding();

private:
    QString jobFile() const { return m_folder->filePath(QStringLiteral("copy.txt")); }
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestEditor::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    ProgramFolder::setPath(m_folder->path());
    // Clears the message record so the checks of shown() below count only this test's messages.
    MessageGateway::reset();
}

void TestEditor::cleanup()
{
    MessageGateway::reset();
}

void TestEditor::offersTheTemplateWithoutAJobFile()
{
    frmEditor editor;
    editor.show();
    QCOMPARE(editor.windowTitle(), QStringLiteral("Edição do Ficheiro copy.txt"));
    // Comparing with kTemplate shows TextBox::fileText gives the text with CRLF line ends, as the
    // file would hold it.
    QCOMPARE(TextBox::fileText(editor.texto).toUtf8(), kTemplate);
    // With the template shown, Gravar is enabled at once, unlike for an existing file.
    QVERIFY(editor.OKButton->isEnabled());
    QVERIFY(!editor.bOk);

    // The template can be saved as it is.
    editor.OKButton->click();
    QVERIFY(editor.bOk);
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(fileBytes(jobFile()), kTemplate);
}

void TestEditor::showsAnExistingFileUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    // Each row gives the name on disk, its bytes and the expected display: CR LF becomes LF, an
    // empty file stays empty instead of getting the template, an upper-case name is still found,
    // and tab and the non-breaking space survive.
    QTest::newRow("CR LF lines") << "copy.txt" << QByteArray("T=Cópia\r\nB=Vendas\r\n")
                                 << "T=Cópia\nB=Vendas\n";
    QTest::newRow("empty file, not the template") << "copy.txt" << QByteArray() << "";
    QTest::newRow("name in other letter case")
        << "COPY.TXT" << QByteArray("T=x\r\nD=y") << "T=x\nD=y";
    QTest::newRow("tab and non-breaking space kept") << "copy.txt"
                                                     << QByteArray("T=a\tb\xC2\xA0"
                                                                   "c\r\n")
                                                     << "T=a\tb c\n";
}

void TestEditor::showsAnExistingFileUnchanged()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    const QString path = m_folder->filePath(name);
    writeBytes(path, content);

    frmEditor editor;
    editor.show();
    QCOMPARE(editor.texto->toPlainText(), shown);
    QVERIFY(!editor.OKButton->isEnabled());

    // A change enables "Gravar", even when it is taken back.
    editor.texto->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.texto, QStringLiteral("z"));
    QVERIFY(editor.OKButton->isEnabled());
    QTest::keyClick(editor.texto, Qt::Key_Backspace);
    QVERIFY(editor.OKButton->isEnabled());

    editor.OKButton->click();
    QVERIFY(editor.bOk);
    // Typing and erasing then saving yields the original bytes, so reading and writing back loses
    // nothing.
    QCOMPARE(fileBytes(path), content);
    // The file found under another case is the one replaced, not a second one.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList{name});
}

void TestEditor::leavingDoesNotSave_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Abandonar") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TestEditor::leavingDoesNotSave()
{
    QFETCH(QString, how);
    const QByteArray content = "T=Antes\r\n";
    writeBytes(jobFile(), content);

    frmEditor editor;
    editor.show();
    QTest::keyClicks(editor.texto, QStringLiteral("mudado"));
    QVERIFY(editor.OKButton->isEnabled());
    if (how == u"button")
        editor.CancelButton->click();
    else if (how == u"esc")
        QTest::keyClick(editor.texto, Qt::Key_Escape);
    else
        editor.close();

    QVERIFY(!editor.isVisible());
    QVERIFY(!editor.bOk);
    QCOMPARE(fileBytes(jobFile()), content);
    // No message appears on leaving, even with unsaved changes.
    QVERIFY(MessageGateway::shown().isEmpty());
}

void TestEditor::failedSaveTellsTheUserAndStaysOpen()
{
    // A small scratch mount made read-only makes the save really fail; the test is skipped where
    // mounting is not possible.
    ScratchMount mount(m_folder->filePath(QStringLiteral("ro")), QStringLiteral("64k"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    const QString path = mount.folder() + QStringLiteral("/copy.txt");
    writeBytes(path, "T=Antigo\r\n");
    if (!mount.makeReadOnly())
        QSKIP(qPrintable(mount.error()));
    // The program folder moves to the mount only after the file is written and locked.
    ProgramFolder::setPath(mount.folder());

    frmEditor editor;
    editor.show();
    editor.texto->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.texto, QStringLiteral("F=novo"));

    QString message, title;
    QStringList buttons;
    // Captures the dialog the failed save raises, then closes it with its single OK button.
    whenShown<frmInfoSS>([&](frmInfoSS *dialog) {
        message = dialog->LblMsg->text();
        title = dialog->windowTitle();
        for (QPushButton *button : {dialog->BtSim, dialog->btNao})
            if (button->isVisible())
                buttons << button->text();
        dialog->btNao->click();
    });
    editor.OKButton->click();

    QCOMPARE(title, QStringLiteral("Veltrona - SISTEMAS DE INFORMAÇÃO, LDA"));
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    // Exactly one message was shown, and it is of kind 1.
    QCOMPARE(MessageGateway::shown().size(), 1);
    QCOMPARE(MessageGateway::shown().at(0).kind, 1);
    const QString prefix = QStringLiteral("Falha ao gravar o ficheiro.\r\n» ");
    QVERIFY2(message.startsWith(prefix) && message.endsWith(QStringLiteral(" «")),
             qPrintable(message));
    // The system's reason, in Portuguese.
    QCOMPARE(message.mid(prefix.size()).chopped(2),
             QStringLiteral("Sistema de ficheiros só de leitura"));

    // The editor stays open with the typed text, and the file keeps its old bytes.
    QVERIFY(editor.isVisible());
    QVERIFY(!editor.bOk);
    QCOMPARE(editor.texto->toPlainText(), QStringLiteral("T=Antigo\nF=novo"));
    QCOMPARE(fileBytes(path), QByteArray("T=Antigo\r\n"));
    editor.CancelButton->click();
}

void TestEditor::laysOutTheTextAndTheButtonRow()
{
    frmEditor editor;
    editor.show();
    // The text box fills the window inside a 120-twip margin, above Frame1, which sits in the
    // bottom-right corner inside the same margin.
    QCOMPARE(editor.size(), Twips::size(6720, 3690));
    const int margin = Twips::x(120);
    QCOMPARE(editor.texto->geometry(),
             QRect(margin, margin, editor.width() - 2 * margin,
                   editor.height() - 2 * margin - editor.Frame1->height()));
    QCOMPARE(editor.Frame1->size(), Twips::size(4155, 375));
    // bottomRight is inclusive, hence the added pixel.
    QCOMPARE(editor.Frame1->geometry().bottomRight() + QPoint(1, 1),
             QPoint(editor.width() - margin, editor.height() - margin));

    // The row reads "Bases de dados", "Gravar", "Abandonar", left to right.
    QVERIFY(editor.btBds->x() < editor.OKButton->x());
    QVERIFY(editor.OKButton->x() < editor.CancelButton->x());
    QCOMPARE(editor.CancelButton->geometry().right() + 1, editor.Frame1->width());
    QCOMPARE(editor.btBds->text(), QStringLiteral("Bases de dados"));
    QCOMPARE(editor.OKButton->text(), QStringLiteral("Gravar"));
    QCOMPARE(editor.CancelButton->text(), QStringLiteral("Abandonar"));
}

void TestEditor::tabMovesTheFocus()
{
    writeBytes(jobFile(), "T=x\r\nB=Vendas\r\n");
    frmEditor editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    // Focus starts in the text box.
    QCOMPARE(QApplication::focusWidget(), editor.texto);
    editor.texto->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.texto, "F=/a");
    const QString typed = editor.texto->toPlainText();

    // Tab goes round the window: the text, then the three buttons.
    const QList<QWidget *> order = {editor.btBds, editor.OKButton, editor.CancelButton,
                                    editor.texto};
    for (QWidget *next : order) {
        // Tab leaves the text box instead of inserting a tab, which the comparison with typed
        // confirms below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Ctrl+Tab, Shift+Tab and Ctrl+Shift+Backtab also move focus forward and back, and none of
    // them changes the text.
    QTest::keyClick(editor.texto, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), editor.btBds);
    QTest::keyClick(editor.btBds, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), editor.texto);
    QTest::keyClick(editor.texto, Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), editor.CancelButton);
    QCOMPARE(editor.texto->toPlainText(), typed);

    editor.OKButton->click();
    QVERIFY(editor.bOk);
    QCOMPARE(fileBytes(jobFile()), QByteArray("T=x\r\nB=Vendas\r\nF=/a"));
}

void TestEditor::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Abandonar") << "CancelButton" << false;
    QTest::newRow("Gravar") << "OKButton" << true;
}

void TestEditor::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(bool, saved);
    writeBytes(jobFile(), "T=x\r\n");
    frmEditor editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor.texto->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.texto, "B=Vendas");
    // Buttons are looked up by object name, so the data rows must use the widgets' object names.
    auto *target = editor.findChild<QPushButton *>(button);
    target->setFocus(Qt::TabFocusReason);
    // Return presses the focused button; the window closes either way, and only Gravar saves.
    QTest::keyClick(target, Qt::Key_Return);
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.bOk, saved);
    // The typed text ends without a newline, so the saved bytes end without one too.
    QCOMPARE(fileBytes(jobFile()), saved ? QByteArray("T=x\r\nB=Vendas") : QByteArray("T=x\r\n"));
}

void TestEditor::keepsTheFileEncoding_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no job file yet
    QTest::addColumn<QString>("added");
    QTest::addColumn<QByteArray>("after");
    // A Windows-1252 file is saved in Windows-1252 unless the added text has a character it lacks,
    // which turns the whole file into UTF-8; UTF-8 stays UTF-8, and a new file is the template
    // plus the addition in UTF-8.
    QTest::newRow("Windows-1252 stays Windows-1252")
        << QByteArray("T=C\xF3pia\r\nD=/c.zip\r\n") << QStringLiteral("F=/a/ç€.txt")
        << QByteArray("T=C\xF3pia\r\nD=/c.zip\r\nF=/a/\xE7\x80.txt");
    QTest::newRow("a character Windows-1252 lacks makes it UTF-8")
        << QByteArray("T=C\xF3pia\r\n") << QStringLiteral("F=/a/Łódź.txt")
        << QByteArray("T=C\xC3\xB3pia\r\nF=/a/\xC5\x81\xC3\xB3"
                      "d\xC5\xBA.txt");
    QTest::newRow("UTF-8 stays UTF-8") << QByteArray("T=C\xC3\xB3pia\r\n") << QStringLiteral("F=ç")
                                       << QByteArray("T=C\xC3\xB3pia\r\nF=\xC3\xA7");
    QTest::newRow("a new file is UTF-8")
        << QByteArray() << QStringLiteral("F=ç") << kTemplate + QByteArray("F=\xC3\xA7");
}

void TestEditor::keepsTheFileEncoding()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, added);
    // An empty before means no file is written, so the editor starts from the template.
    if (!before.isEmpty())
        writeBytes(jobFile(), before);
    frmEditor editor;
    editor.show();
    editor.texto->moveCursor(QTextCursor::End);
    // Puts the characters straight into the text, not through key events; the saved bytes below
    // show the addition still counts as an edit.
    editor.texto->insertPlainText(added);
    editor.OKButton->click();
    QVERIFY(editor.bOk);
    QTEST(fileBytes(jobFile()), "after");
}

QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
