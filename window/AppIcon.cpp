#include "window/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace window {

QImage draw_app_icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // An amber tile like the banner strip, darker towards the bottom.
    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, QColor(255, 214, 64));
    tile.setColorAt(1, QColor(230, 150, 0));
    const qreal radius = s * 0.18;
    p.setPen(QPen(QColor(150, 80, 0), std::max<qreal>(1.0, s / 24)));
    p.setBrush(tile);
    const qreal inset = s / 32 + 0.5;
    p.drawRoundedRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset), radius, radius);

    // A bold "Z" as one polygon, in the banner's red.
    const qreal m = s * 0.22; // margin inside the tile
    const qreal t = s * (size <= 16 ? 0.2 : 0.17); // stroke thickness
    QPainterPath z;
    z.moveTo(m, m);
    z.lineTo(s - m, m);
    z.lineTo(s - m, m + t);
    z.lineTo(m + t * 1.3, s - m - t);
    z.lineTo(s - m, s - m - t);
    z.lineTo(s - m, s - m);
    z.lineTo(m, s - m);
    z.lineTo(m, s - m - t);
    z.lineTo(s - m - t * 1.3, m + t);
    z.lineTo(m, m + t);
    z.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 20, 20));
    p.drawPath(z);

    // A small "8" badge in the corner, where there is room for it.
    if (size >= 32) {
        const qreal d = s * 0.34;
        const QRectF badge(s - d - inset, s - d - inset, d, d);
        p.setBrush(QColor(255, 255, 255));
        p.setPen(QPen(QColor(150, 80, 0), s / 32));
        p.drawEllipse(badge);
        QFont font;
        font.setBold(true);
        font.setPixelSize(int(d * 0.75));
        p.setFont(font);
        p.setPen(QColor(190, 20, 20));
        p.drawText(badge, Qt::AlignCenter, "8");
    }
    return image;
}

QIcon app_icon()
{
    QIcon icon;
    for (int size : { 16, 32, 48 })
        icon.addPixmap(QPixmap::fromImage(draw_app_icon(size)));
    return icon;
}

} // namespace window
