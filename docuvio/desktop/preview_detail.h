#pragma once
// Module-private parts of the preview, exposed for its tests.
#include <QPointF>

#include <array>

class QPainter;

namespace docuvio::gui {

// The document outline with its corner ticks and label, corners in painter coordinates; green with
// the "read" label on `success`.
void _draw_quad(QPainter& p, const std::array<QPointF, 4>& q, bool success);

} // namespace docuvio::gui
