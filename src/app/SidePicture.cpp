/*
 * Paints the side band: a diagonal gradient, four stacked translucent discs near the bottom, and
 * the program's name turned to read upward in the middle.
 */
#include "SidePicture.h"

#include <QLinearGradient>
#include <QPainter>

void SidePicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, width(), height());
    band.setColorAt(0.0, QColor(0x00, 0x00, 0x80));
    band.setColorAt(1.0, QColor(0x6a, 0x8c, 0xc8));
    painter.fillRect(rect(), band);

    // Stacked discs: a stylised pile of backup media.
    const int cx = width() / 2;
    // Each disc sits 14 pixels above the previous one and is more opaque: at height 400 the
    // centres are at 360, 346, 332 and 318, with fill alpha 40, 70, 100 and 130.
    for (int i = 0; i < 4; ++i) {
        const int y = height() - 40 - i * 14;
        painter.setPen(QPen(QColor(255, 255, 255, 180), 1));
        painter.setBrush(QColor(255, 255, 255, 40 + i * 30));
        painter.drawEllipse(QPoint(cx, y), width() / 3, 7);
    }
    painter.setPen(QColor(255, 255, 255, 200));
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(10);
    painter.setFont(font);
    // save() and restore() keep the rotation from reaching anything painted after the name.
    painter.save();
    painter.translate(cx - 6, height() / 2);
    painter.rotate(-90);
    painter.drawText(QRect(-80, -10, 160, 24), Qt::AlignCenter, QStringLiteral("CÓPIAS"));
    painter.restore();
}
