/*
 * Paints a QLabel's text with its own QTextLayout, so that long words can break anywhere. When the
 * text is taller than the label, the last line that fits ends in an ellipsis. withLineSeparators
 * and layOut prepare the layout. fitLines decides how many lines are drawn. shownHeight, isCut,
 * heightForWidth and paintEvent each build a fresh layout from text() and the font.
 */
#include "WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace {

// CR LF is replaced first, so that the pair becomes one line separator and not two.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(u'\r', QChar::LineSeparator);
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

// Lays the text out at `width`; returns the height of all its lines.
qreal layOut(QTextLayout &layout, qreal width, Qt::Alignment alignment)
{
    // Only the horizontal alignment goes to the layout; vertical placement is done in paintEvent
    // from the height of the lines used.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    // Lines are stacked top to bottom, each starting where the one before ended, so height is the
    // sum of the line heights.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// How many of the laid-out lines fit `height`, at least one, and how high
// they reach; `all` is how many there are.
struct Fit
{
    int lines = 0;
    qreal height = 0;
    int all = 0;
};
// Drops lines from the end while their bottom is more than half a pixel below height, and always
// keeps the first. For example, with 15-pixel lines and a height of 40, the third line ends at 45
// and is dropped. The second ends at 30, so two lines reaching 30 are shown.
Fit fitLines(const QTextLayout &layout, qreal wholeHeight, int height)
{
    const int all = layout.lineCount();
    int shown = all;
    while (shown > 1 && layout.lineAt(shown - 1).rect().bottom() > height + 0.5)
        --shown;
    if (shown == all)
        return {shown, wholeHeight, all};
    return {shown, layout.lineAt(shown - 1).rect().bottom(), all};
}

// The lines of `label`'s text that fit its present size.
Fit fitNow(const QLabel &label)
{
    // contentsRect excludes the frame and the contents margins, the same area that paintEvent
    // draws in.
    const QRect area = label.contentsRect();
    QTextLayout layout(withLineSeparators(label.text()), label.font());
    const qreal height = layOut(layout, area.width(), label.alignment());
    return fitLines(layout, height, area.height());
}

} // namespace

// The height is rounded up and the vertical margins are added, which matches heightForWidth when
// nothing is cut.
int WrappingLabel::shownHeight() const
{
    const QMargins margins = contentsMargins();
    return qCeil(fitNow(*this).height) + margins.top() + margins.bottom();
}

bool WrappingLabel::isCut() const
{
    const Fit fit = fitNow(*this);
    return fit.lines < fit.all;
}

// The width passed in is the widget's width, so the horizontal margins are taken off before the
// text is laid out.
int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout(withLineSeparators(text()), font());
    const qreal height = layOut(layout, width - margins.left() - margins.right(), alignment());
    return qCeil(height) + margins.top() + margins.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    const QString text = withLineSeparators(this->text());
    QTextLayout layout(text, font());
    const qreal height = layOut(layout, area.width(), alignment());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // Clipping keeps any line that overhangs the area from drawing over the frame.
    painter.setClipRect(area);

    // The lines that fit; when some do not, the last one that fits ends in "…".
    const Fit fit = fitLines(layout, height, area.height());
    const int shown = fit.lines;
    const qreal used = fit.height;
    qreal top = area.top();
    // Vertical centring and bottom alignment use the height of the lines actually shown, so cut
    // text still sits as aligned.
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - used) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - used;
    const QPointF origin(area.left(), top);
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        // On the last shown line, when more follow, the rest of the whole text is drawn on one
        // line and elided at the area's width, with its line breaks turned into spaces.
        if (i == shown - 1 && shown < layout.lineCount()) {
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            const QString elided = fontMetrics().elidedText(rest, Qt::ElideRight, area.width());
            const QRectF place(area.left(), top + line.y(), area.width(), line.height());
            painter.drawText(place, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop,
                             elided);
        } else {
            line.draw(&painter, origin);
        }
    }
}
