#pragma once

#include <QFont>
#include <QStringList>

class QPlainTextEdit;

// The run screen's font: fixed-pitch, so that the run header's rule and the
// columns of its lines stay in line, at the size of the window's other texts
// and smaller only as far as `lines` (the header's fixed lines) need to fit
// one line each of `box` at the present dpi. Longer lines still wrap.
namespace RunScreenFont {

QFont fitting(const QPlainTextEdit *box, const QStringList &lines);

// The width a line of `box` has for text: its inside less the vertical scroll
// bar, when the box always shows it, and the document's margins.
qreal textWidth(const QPlainTextEdit *box);

} // namespace RunScreenFont
