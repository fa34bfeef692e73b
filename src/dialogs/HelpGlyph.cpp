/*
 * Paints the help sign on a transparent square of the given size: a navy-outlined blue disc with a
 * bold white question mark, pen width and inset a sixteenth of the size, at least 1.
 */
#include "HelpGlyph.h"

#include <QPainter>

QPixmap helpGlyph(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x00, 0x00, 0x80), std::max(1, size / 16)));
    painter.setBrush(QColor(0x2a, 0x5d, 0xb0));
    const qreal inset = std::max(1, size / 16);
    painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size * 2 / 3);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}
