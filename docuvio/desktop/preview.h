#pragma once
// The live picture of the scanner page: camera frames or a still image scaled to fit with rounded
// corners, the document outline wherever the document lies, a search hint and an information pill.
#include "docuvio/desktop/style.h"
#include "docuvio/engine/quad.h"

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <array>
#include <optional>

class QPainter;

namespace docuvio::gui {

// What the preview says while it has no picture: before a camera delivers, and without a camera.
inline constexpr char PREVIEW_STARTING[] = "Iniciando cámara…";
inline constexpr char PREVIEW_NO_CAMERA[] = "Sin cámara";

class PreviewLabel : public QLabel {
public:
    explicit PreviewLabel(QWidget* parent = nullptr);

    // Drops the picture and shows `text` in its place.
    void show_text(const QString& text);

    // Paints `frame` (8-bit BGR) at the label's current size. `quad` is in frame pixels; `success`
    // turns the outline green with its "read" label; `hud` is the top-left information text;
    // `searching` asks for the search hint when no quad is given. Virtual so that tests can see what
    // the window hands it.
    virtual void show_frame(const cv::Mat& frame, const std::optional<Quad>& quad = std::nullopt,
                            bool success = false, const QString& hud = {}, bool searching = false);

    // One rounded pill with centred text; (x, y) is its top-left corner, or its top centre with `center`.
    static void _pill(QPainter& p, const QString& text, double x, double y, bool center = false,
                      const QString& color = QString(TEXT_MAIN),
                      const std::optional<QColor>& bg = std::nullopt);
    // The document outline with its corner ticks and label, corners in painter coordinates.
    static void _draw_quad(QPainter& p, const std::array<QPointF, 4>& q, bool success);
};

} // namespace docuvio::gui
