/*
 * Draws a push button with its icon centred above its caption. sizeHint stacks picture, gap and
 * caption and lets the style add its margins. paintEvent has the style draw only the button's
 * bevel, then paints the picture and the caption itself, centred together inside the style's
 * contents area.
 */
#include "GraphicalButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

QSize GraphicalButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize picture = icon().isNull() ? QSize(0, 0) : iconSize();
    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    // Example: a 32×32 icon over a caption 50 wide and 15 high needs 50 by 32 + 2 + 15 = 49 before
    // the style adds its margins.
    const QSize contents(std::max(picture.width(), caption.width()),
                         picture.height() + (picture.isEmpty() ? 0 : kGap) + caption.height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

void GraphicalButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Text and icon are cleared so that the style draws only the frame and does not lay them out
    // side by side.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QSize picture = icon().isNull() ? QSize(0, 0) : iconSize();
    const int captionHeight = fontMetrics().height();
    const int used = picture.height() + (picture.isEmpty() ? 0 : kGap) + captionHeight;
    int top = area.top() + (area.height() - used) / 2;
    if (!picture.isEmpty()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QPixmap pixmap = icon().pixmap(picture, devicePixelRatio(), mode);
        painter.drawPixmap(area.left() + (area.width() - picture.width()) / 2, top, pixmap);
        top += picture.height() + kGap;
    }
    const QRect captionArea(area.left(), top, area.width(), captionHeight);
    painter.drawItemText(captionArea, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                         isEnabled(), text(), QPalette::ButtonText);
}
