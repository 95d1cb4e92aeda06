#pragma once
// What a recogniser saw along one strip cut across a line of a machine-readable zone: at each of its
// time steps, the probability of the CTC blank and of each of the zone's 37 characters. The zone's
// own decoding (exact line length, the classes each position allows, the name field's shape) works
// on these, whichever recogniser gave them.
#include <opencv2/core/mat.hpp>

#include <string_view>

namespace docuvio::ocr {

// The zone's characters in class order: class 0 is the CTC blank, class i (1..37) is ZONE_SYMBOLS[i - 1].
// A zone recogniser's output uses this order.
inline constexpr std::u16string_view ZONE_SYMBOLS = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
inline constexpr int ZONE_CLASSES = 1 + static_cast<int>(ZONE_SYMBOLS.size());

struct ZonePosteriors {
    cv::Mat probs;         // steps x ZONE_CLASSES, CV_32F; row t sums to 1 (column 0: the blank)
    double step_width = 0; // pixels of the strip, as it was given, per time step
    int steps() const { return probs.rows; }
};

} // namespace docuvio::ocr
