/*
 * Picks a fixed-pitch font for a run-screen box, shrinking it in half-point steps until every line
 * of the given text fits one line of the box.
 */
#include "RunScreenFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>

namespace {
// Below this a run screen is no longer read; such a screen wraps instead.
constexpr qreal kSmallestPoints = 6.0;
constexpr qreal kStep = 0.5;
} // namespace

namespace RunScreenFont {

qreal textWidth(const QPlainTextEdit *box)
{
    // The frame is on both sides, so it counts twice.
    qreal width = box->width() - 2 * box->frameWidth();
    if (box->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width -= box->verticalScrollBar()->sizeHint().width();
    return width - 2 * box->document()->documentMargin();
}

QFont fitting(const QPlainTextEdit *box, const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineEnd);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const qreal room = textWidth(box);
    auto fits = [&] {
        const QFontMetricsF metrics(font, box);
        for (const QString &line : lines) {
            if (metrics.horizontalAdvance(line) > room)
                return false;
        }
        return true;
    };
    qreal size = QFontInfo(box->font()).pointSizeF();
    font.setPointSizeF(size);
    // Sizes are tried from the box's resolved point size down to 6. For example, from 9 pt, where
    // only 7.5 pt fits, the sizes tried are 9, 8.5, 8 and 7.5. When even 6 pt is too wide, 6 pt is
    // returned. A box already below 6 pt is not shrunk.
    while (!fits() && size - kStep >= kSmallestPoints) {
        size -= kStep;
        font.setPointSizeF(size);
    }
    return font;
}

} // namespace RunScreenFont
