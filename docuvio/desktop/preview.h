#pragma once
// The live picture of the scanner page: camera frames or a still image scaled to fit with rounded
// corners, the document outline wherever the document lies, a search hint and an information pill.
#include "docuvio/engine/quad.h"

#include <QLabel>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <optional>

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
};

} // namespace docuvio::gui
