/*
 * Read-only viewer of Log_copy.txt in the program folder. The constructor builds the box and two
 * buttons, fits the font to a run header and calls Form_Load, which shows the file scrolled to its
 * end, or a notice when it cannot be read. "Limpar Historial", also reached with Esc, asks first,
 * then writes an empty file and reloads from disk if that write fails.
 */
#include "frmLog.h"

#include "FocusedButton.h"
#include "HelpContext.h"
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "ProgramTexts.h"
#include "RunLog.h"
#include "RunScreenFont.h"
#include "TaskbarHint.h"
#include "TextBox.h"
#include "TextFile.h"
#include "Twips.h"

#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
const QString kHistoryFileName = QStringLiteral("Log_copy.txt");
constexpr int kHelpTopic = 10006;
} // namespace

frmLog::frmLog(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Edição do Ficheiro Log_copy.txt"));
    setModal(true);
    setFixedSize(Twips::size(6720, 3690));
    setHelpContextId(this, kHelpTopic);
    keepOutOfTaskbar(this);

    texto = new QPlainTextEdit(this);
    texto->setObjectName(QStringLiteral("texto"));
    texto->setReadOnly(true);
    // Long lines wrap at the box's width: no sideways scrolling.
    texto->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    texto->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    texto->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::NoFrame);
    Frame1->setFixedSize(Twips::size(4155, 375));

    btn_Clear = new QPushButton(QStringLiteral("Limpar Historial"), Frame1);
    btn_Clear->setObjectName(QStringLiteral("btn_Clear"));
    btn_Clear->setGeometry(Twips::rect(1320, 0, 1515, 375));

    CancelButton = new QPushButton(QStringLiteral("Abandonar"), Frame1);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(Twips::rect(2940, 0, 1215, 375));
    // Enter goes to Abandonar unless keyPressEvent finds a focused button that takes it first.
    CancelButton->setDefault(true);

    setTabOrder(texto, btn_Clear);
    setTabOrder(btn_Clear, CancelButton);
    showDefaultLookWhereEnterGoes(this, CancelButton);
    TextBox::layOut(this, texto, Frame1);
    // The history is made of run screens: their headers stay whole on their
    // lines, as on the run screen.
    texto->setFont(RunScreenFont::fitting(texto, RunLog::header(QDateTime::currentDateTime())));

    connect(btn_Clear, &QPushButton::clicked, this, &frmLog::btn_Clear_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmLog::CancelButton_Click);

    Form_Load();
    texto->setFocus();
}

void frmLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    TextBox::layOut(this, texto, Frame1);
}

void frmLog::keyPressEvent(QKeyEvent *event)
{
    // Enter on "Limpar Historial" clears; elsewhere it is the default "Abandonar".
    if (pressFocusedButton(this, event))
        return;
    // Esc is the clear button's key here; the caption bar's close still leaves.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // click() runs btn_Clear_Click, so Esc still asks for confirmation before anything is
        // cleared.
        btn_Clear->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLog::Form_Load()
{
    texto->clear();
    const std::optional<QString> text = TextFile::read(ProgramFolder::file(kHistoryFileName));
    if (!text) {
        // A missing or unreadable file shows this notice; it goes in with setPlainText because it
        // is not file text.
        texto->setPlainText(QStringLiteral("Não existe Log."));
        return;
    }
    TextBox::setFileText(texto, *text);
    // Opens on the latest run, which the file holds last.
    texto->moveCursor(QTextCursor::End);
}

void frmLog::btn_Clear_Click()
{
    // Kind 3 asks a question; a false answer leaves both the box and the file as they were.
    if (!MostraMensagem(QStringLiteral("Confirma a limpeza do historial?"), Texts::kProgramTitle, 3,
                        0))
        return;
    // The emptied box yields an empty string, so the file is written with no content at all.
    texto->clear();
    QString error;
    if (!TextFile::write(ProgramFolder::file(kHistoryFileName), TextBox::fileText(texto), &error)) {
        // The box must not claim an empty history that the file still holds.
        MostraMensagem(Texts::saveFailureMessage(error), Texts::kProgramTitle, 1, 0);
        // Reloading shows what the file still holds after the failed write.
        Form_Load();
    }
}

void frmLog::CancelButton_Click()
{
    // Closing with accept() carries no result; the caller gets nothing back.
    accept();
}
