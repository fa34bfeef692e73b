#pragma once

#include <QFont>
#include <QString>

class QPlainTextEdit;

// The font of a box that shows run screens (the main window's, the history):
// fixed-pitch, so that the run header's rule and the columns of its lines stay
// in line, at the size of the window's other texts and smaller only as far as
// the lines of `text` (the run header) need to fit one line each of `box` at
// the present dpi. Longer lines still wrap.
namespace RunScreenFont {

QFont fitting(const QPlainTextEdit *box, const QString &text);

// The width a line of `box` has for text: its inside less the vertical scroll
// bar, unless the box never shows one, and the document's margins.
qreal textWidth(const QPlainTextEdit *box);

} // namespace RunScreenFont
