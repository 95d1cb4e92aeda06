#pragma once
// TextBox: one OCR text box, or one row of boxes, as an upright rectangle in the pixels of the image
// that was read (y grows downwards).
#include <QString>

namespace docuvio {

struct TextBox {
    QString text;
    double score = 0.0;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    double yc() const { return (y0 + y1) / 2.0; }
    double h() const { return y1 - y0; }
};

} // namespace docuvio
