/*
 * Modal plain-text editor for copy.txt in the program folder. The constructor builds the box and a
 * frame of three buttons, wires them, then Form_Load fills the box from the file or from a
 * template. Any change re-enables Gravar, which writes the box back with TextFile::kLineEnd line
 * ends in the encoding the file was read in, setting bOk before accepting. "Bases de dados" hands
 * the current text to frmSelBDs and takes back its result.
 */
#include "frmEditor.h"

#include "FocusedButton.h"
#include "HelpContext.h"
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "ProgramTexts.h"
#include "TaskbarHint.h"
#include "TextBox.h"
#include "TextFile.h"
#include "Twips.h"
#include "frmSelBDs.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
const QString kJobFileName = QStringLiteral("copy.txt");
constexpr int kHelpTopic = 10006;
} // namespace

frmEditor::frmEditor(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmEditor"));
    setWindowTitle(QStringLiteral("Edição do Ficheiro copy.txt"));
    setModal(true);
    setFixedSize(Twips::size(6720, 3690));
    setHelpContextId(this, kHelpTopic);
    keepOutOfTaskbar(this);

    texto = new QPlainTextEdit(this);
    texto->setObjectName(QStringLiteral("texto"));
    texto->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab leaves the box for the buttons; a typed tab would end up in a value.
    texto->setTabChangesFocus(true);
    // eventFilter below moves focus on every Tab or Backtab press in the box, whatever modifiers
    // are held.
    texto->installEventFilter(this);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::NoFrame);
    Frame1->setFixedSize(Twips::size(4155, 375));

    // Button positions are in twips inside Frame1, which layOut keeps in the window's bottom-right
    // corner.
    auto makeButton = [this](const char *name, const QString &caption, int left, int width) {
        auto *button = new QPushButton(caption, Frame1);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(Twips::rect(left, 0, width, 375));
        return button;
    };
    btBds = makeButton("btBds", QStringLiteral("Bases de dados"), 0, 1515);
    OKButton = makeButton("OKButton", QStringLiteral("Gravar"), 1620, 1215);
    CancelButton = makeButton("CancelButton", QStringLiteral("Abandonar"), 2940, 1215);

    setTabOrder(texto, btBds);
    setTabOrder(btBds, OKButton);
    setTabOrder(OKButton, CancelButton);
    // No default button: Enter belongs to the text, or to the focused button.
    showDefaultLookWhereEnterGoes(this, nullptr);
    TextBox::layOut(this, texto, Frame1);

    // Connected before Form_Load, so filling the box there also runs texto_Change.
    connect(texto, &QPlainTextEdit::textChanged, this, &frmEditor::texto_Change);
    connect(OKButton, &QPushButton::clicked, this, &frmEditor::OKButton_Click);
    connect(btBds, &QPushButton::clicked, this, &frmEditor::btBds_Click);
    // Esc rejects the dialog too.
    connect(CancelButton, &QPushButton::clicked, this, &frmEditor::CancelButton_Click);

    Form_Load();
    texto->setFocus();
}

QString frmEditor::templateText()
{
    // Each line, the last one too, ends with TextFile::kLineEnd, as a file written by Gravar
    // would.
    const QStringList lines = {
        QStringLiteral("T=COPIA DE FICHEIRO PARA ZIP"),
        QStringLiteral("F=<Ficheiro 1>"),
        QStringLiteral("D=<Destino>"),
        QStringLiteral("B=<BD 1>"),
        QStringLiteral("L=<Localização para ficheiros de backup>"),
    };
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += TextFile::kLineEnd;
    }
    return text;
}

void frmEditor::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    TextBox::layOut(this, texto, Frame1);
}

void frmEditor::keyPressEvent(QKeyEvent *event)
{
    // When pressFocusedButton takes the key, QDialog never sees it.
    if (pressFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

bool frmEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Tab would type a tab too: it moves on like Tab.
    if (watched == texto && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift+Tab arrives as Backtab; a Tab with Shift held also counts as going backward.
            const bool back =
                key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            focusNextPrevChild(!back);
            // Returning true keeps the key from the box, so no tab character is typed.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmEditor::Form_Load()
{
    texto->clear();
    // m_encoding receives the file's encoding, so OKButton_Click writes it back the same way.
    const std::optional<QString> text =
        TextFile::read(ProgramFolder::file(kJobFileName), nullptr, &m_encoding);
    if (!text) {
        // No job yet: offer the template, ready to be saved as it is.
        TextBox::setFileText(texto, templateText());
        return;
    }
    TextBox::setFileText(texto, *text);
    // Must follow the fill: setFileText fires textChanged, which would enable Gravar again.
    OKButton->setEnabled(false);
    bOk = false;
}

void frmEditor::texto_Change()
{
    OKButton->setEnabled(true);
}

void frmEditor::OKButton_Click()
{
    QString error;
    // On failure the window stays open with the text as it is, and bOk is not set.
    if (!TextFile::write(ProgramFolder::file(kJobFileName), TextBox::fileText(texto), &error,
                         m_encoding)) {
        MostraMensagem(Texts::saveFailureMessage(error), Texts::kProgramTitle, 1, 0);
        return;
    }
    bOk = true;
    accept();
}

void frmEditor::btBds_Click()
{
    frmSelBDs picker(this);
    // The picker puts its "B=" lines in front of this text; on bOk the box shows the result, which
    // runs texto_Change and enables Gravar. After Abandonar the box is left as it was.
    picker.ListaTexto = TextBox::fileText(texto);
    picker.exec();
    if (picker.bOk)
        TextBox::setFileText(texto, picker.ListaTexto);
}

void frmEditor::CancelButton_Click()
{
    reject();
}
