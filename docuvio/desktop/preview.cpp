#include "docuvio/desktop/preview.h"

#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/preview_detail.h"
#include "docuvio/desktop/style.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace docuvio::gui {

namespace {

// One rounded pill with centred text; (x, y) is its top-left corner, or its top centre with `center`.
void _pill(QPainter& p, const QString& text, double x, double y, bool center = false,
           const QString& color = QString(TEXT_MAIN), const std::optional<QColor>& bg = std::nullopt) {
    p.setFont(QFont("Segoe UI", 9, QFont::Bold));
    const double tw = p.fontMetrics().horizontalAdvance(text) + 20;
    if (center)
        x -= tw / 2;
    const QRectF rect(x, y, tw, 26);
    QPainterPath path;
    path.addRoundedRect(rect, 8, 8);
    p.fillPath(path, bg.value_or(QColor(11, 11, 14, 190)));
    p.setPen(QColor(color));
    p.drawText(rect, Qt::AlignCenter, text);
}

} // namespace

PreviewLabel::PreviewLabel(QWidget* parent) : QLabel(QString::fromUtf8(PREVIEW_STARTING), parent) {
    setObjectName("Preview");
    setAlignment(Qt::AlignCenter);
    // The label follows the layout; the pixmap is fitted to it, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(480, 300);
}

void PreviewLabel::show_text(const QString& text) {
    clear();
    setText(text);
}

QImage _to_qimage(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.depth() != CV_8U)
        return {};
    int code = 0;
    switch (bgr.channels()) {
    case 1:
        code = cv::COLOR_GRAY2RGB;
        break;
    case 3:
        code = cv::COLOR_BGR2RGB;
        break;
    case 4:
        code = cv::COLOR_BGRA2RGB;
        break;
    default:
        return {};
    }
    QImage out(bgr.cols, bgr.rows, QImage::Format_RGB888);
    if (out.isNull())
        return {};
    // Converted straight into the image's own pixels: every preview frame passes here, and a
    // converted copy copied once more would cost a second pass over it.
    cv::Mat rgb(out.height(), out.width(), CV_8UC3, out.bits(), size_t(out.bytesPerLine()));
    cv::cvtColor(bgr, rgb, code);
    return out;
}

void PreviewLabel::show_frame(const cv::Mat& frame, const std::optional<Quad>& quad, bool success,
                              const QString& hud, bool searching) {
    if (frame.empty())
        return;
    const int h = frame.rows, w = frame.cols;
    const int aw = std::max(width(), 2), ah = std::max(height(), 2);
    const double s = std::min(double(aw) / w, double(ah) / h);
    const int dw = std::max(1, int(w * s)), dh = std::max(1, int(h * s));

    // Down to display size first: the conversion and all painting then cost the same at any resolution.
    cv::Mat small;
    cv::resize(frame, small, cv::Size(dw, dh), 0, 0, cv::INTER_LINEAR);
    const QImage image = _to_qimage(small);
    if (image.isNull())
        return;
    QPixmap pix = QPixmap::fromImage(image);

    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    if (quad) {
        std::array<QPointF, 4> q;
        for (int i = 0; i < 4; ++i)
            q[i] = QPointF((*quad)[i].x * s, (*quad)[i].y * s);
        _draw_quad(p, q, success);
    } else if (searching) {
        _pill(p, QString::fromUtf8("Buscando documento…  muéstrelo a la cámara en cualquier posición"),
              dw / 2.0, dh - 28, true);
    }
    if (!hud.isEmpty())
        _pill(p, hud, 12, 12);
    p.end();

    QPixmap rounded(pix.size());
    rounded.fill(Qt::transparent);
    QPainter r(&rounded);
    r.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(0, 0, dw, dh, 10, 10);
    r.setClipPath(clip);
    r.drawPixmap(0, 0, pix);
    r.end();
    setPixmap(rounded);
}

void _draw_quad(QPainter& p, const std::array<QPointF, 4>& q, bool success) {
    const QColor col(success ? SUCCESS : ACCENT_HOVER);
    QPainterPath path;
    path.moveTo(q[0]);
    for (int i = 1; i < 4; ++i)
        path.lineTo(q[i]);
    path.closeSubpath();
    QColor fill = col;
    fill.setAlpha(34);
    p.fillPath(path, fill);
    p.setPen(QPen(col, 2.5));
    p.drawPath(path);

    // Ticks along both sides of every corner: a fifth of the side, at most 28 px.
    p.setPen(QPen(col, 5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const QPointF a = q[i];
        for (const QPointF& b : {q[(i + 1) % 4], q[(i + 3) % 4]}) {
            const QPointF v = b - a;
            double n = std::hypot(v.x(), v.y());
            if (n == 0)
                n = 1;
            p.drawLine(a, a + v / n * std::min(28.0, 0.2 * n));
        }
    }

    int top = 0;
    for (int i = 1; i < 4; ++i)
        if (q[i].y() < q[top].y())
            top = i;
    QColor bg = col;
    bg.setAlpha(220);
    _pill(p, success ? QString::fromUtf8("✔  Documento leído") : QString::fromUtf8("Documento detectado"),
          q[top].x(), std::max(4.0, q[top].y() - 34), true, "#FFFFFF", bg);
}

} // namespace docuvio::gui
