/*
 * Draws a label's text on one line cut to the label's width. shownText joins the text's lines with
 * blanks, then elides the result either at the end or, for a path, between its start and its file
 * name. paintEvent draws that result inside the frame. The size hints ask for no width beyond the
 * margins, so the layout alone decides the width.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>

namespace {

// The file name keeps its place at the end as long as at least "x…" of the
// start fits before it; otherwise both ends give way evenly.
QString elidePath(const QFontMetrics &metrics, const QString &path, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // The last separator of either kind, so forward-slash and backslash paths both keep their file
    // name; at 0 (a path such as "/name") there is no start to shorten.
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (separator > 0) {
        const QString name = path.mid(separator);
        const int room = width - metrics.horizontalAdvance(name);
        const QString start = path.left(separator);
        // Example: for "/home/user/docs/report.txt" the name "/report.txt" stays whole while at
        // least the width of "/…" remains for the folders; otherwise the whole path is cut in the
        // middle.
        if (room >= metrics.horizontalAdvance(start.left(1) + QChar(0x2026))) {
            const QString head = metrics.elidedText(start, Qt::ElideRight, room);
            if (!head.isEmpty())
                return head + name;
        }
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return sizeHint();
}

void ElidedLabel::setElision(Elision elision)
{
    m_elision = elision;
    update();
}

QString ElidedLabel::shownText() const
{
    const QString oneLine =
        text().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts).join(u' ');
    const int width = contentsRect().width();
    if (m_elision == Elision::PathMiddle)
        return elidePath(fontMetrics(), oneLine, width);
    return fontMetrics().elidedText(oneLine, Qt::ElideRight, width);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), shownText(), foregroundRole());
}
