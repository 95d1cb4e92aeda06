// Draws the window icons and the sidebar logo into the asset folder given as the only argument.
// The mark is our own geometry: a viewfinder's four corner brackets around an identity card (photo,
// two text lines, a machine-readable strip), on an accent-coloured tile or in plain white.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <vector>

namespace {

enum class Look { Tile, White };

// Paints the mark on a 256-unit square scaled to `size` pixels.
QImage draw_mark(int size, Look look) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    const QColor ink = Qt::white;
    if (look == Look::Tile) {
        QLinearGradient g(0, 0, 256, 256);
        g.setColorAt(0, QColor("#707EED"));
        g.setColorAt(1, QColor("#3F48A8"));
        QPainterPath tile;
        tile.addRoundedRect(8, 8, 240, 240, 56, 56);
        p.fillPath(tile, g);
    }

    // Viewfinder brackets.
    QPen bracket(ink, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(bracket);
    const double lo = 48, hi = 208, arm = 44;
    for (double x : {lo, hi})
        for (double y : {lo, hi}) {
            const double dx = x == lo ? arm : -arm, dy = y == lo ? arm : -arm;
            QPainterPath c;
            c.moveTo(x + dx, y);
            c.lineTo(x, y);
            c.lineTo(x, y + dy);
            p.drawPath(c);
        }

    // The card: a photo disc, two text lines and a dotted strip along the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(100, 110), 20, 20);
    p.drawRoundedRect(QRectF(132, 96, 48, 10), 5, 5);
    p.drawRoundedRect(QRectF(132, 116, 32, 10), 5, 5);
    for (int i = 0; i < 5; ++i)
        p.drawRoundedRect(QRectF(80 + i * 20, 152, 14, 10), 3, 3);
    p.end();
    return img;
}

QByteArray png(const QImage& img) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// A Windows icon file holding one PNG image per size (the form every reader since Vista takes).
QByteArray ico(const std::vector<int>& sizes) {
    std::vector<QByteArray> images;
    for (int s : sizes)
        images.push_back(png(draw_mark(s, Look::Tile)));
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(sizes.size()));
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int s = sizes[i];
        out.append(char(s >= 256 ? 0 : s)); // 0 stands for 256
        out.append(char(s >= 256 ? 0 : s));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& img : images)
        out.append(img);
    return out;
}

bool write(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_assets FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path()))
        return 1;
    const bool ok = write(dir.filePath("NubralLogo-256.png"), png(draw_mark(256, Look::Tile))) &&
                    write(dir.filePath("NubralLogo-128.png"), png(draw_mark(128, Look::Tile))) &&
                    write(dir.filePath("NubralLogo-white-128.png"), png(draw_mark(128, Look::White))) &&
                    write(dir.filePath("NubralLogo.ico"), ico({16, 24, 32, 48, 64, 256}));
    if (!ok)
        std::fprintf(stderr, "draw_assets: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
