#pragma once

#include <QString>

class QPlainTextEdit;
class QWidget;

// The editing windows show a text file in a plain text box. The box keeps its
// lines apart with LF only; the file has CR LF.
namespace TextBox {

// Shows the file's text: every CR LF, lone CR or lone LF becomes a line break.
void setFileText(QPlainTextEdit *box, const QString &text);

// The box's text as the file holds it: lines end with CR LF, and nothing else
// of the text is altered (a non-breaking space stays one).
QString fileText(const QPlainTextEdit *box);

// Places the text box and the button row as the editing windows do: the box
// fills the window with a 120-twip margin, the row stays in the bottom-right
// corner.
void layOut(QWidget *window, QWidget *box, QWidget *buttonRow);

} // namespace TextBox
