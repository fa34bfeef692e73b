/*
 * Converts between a file's line ends and the LF-only lines of a QPlainTextEdit, and places an
 * editing window's text box and button row.
 */
#include "TextBox.h"

#include "TextFile.h"
#include "Twips.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace TextBox {

void setFileText(QPlainTextEdit *box, const QString &text)
{
    QString lines = text;
    // CR LF must go first: replacing lone CR first would turn each CR LF into two breaks.
    // "a\r\nb\rc" becomes "a\nb\nc".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    box->setPlainText(lines);
}

QString fileText(const QPlainTextEdit *box)
{
    // toPlainText() would turn non-breaking spaces into blanks.
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QStringLiteral("\n"), TextFile::kLineEnd);
    return text;
}

void layOut(QWidget *window, QWidget *box, QWidget *buttonRow)
{
    const int margin = Twips::x(120);
    const int width = window->width();
    const int height = window->height();
    // The box's bottom, margin + height - 2·margin - row height, equals the row's top, so box and
    // row touch with no gap between them.
    box->setGeometry(margin, margin, width - 2 * margin, height - 2 * margin - buttonRow->height());
    buttonRow->move(width - margin - buttonRow->width(), height - margin - buttonRow->height());
}

} // namespace TextBox
