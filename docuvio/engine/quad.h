#pragma once
// The four corners of a document in an image: top-left, top-right, bottom-right, bottom-left, in pixels.
#include <opencv2/core/types.hpp>

#include <array>

namespace docuvio {

using Quad = std::array<cv::Point2f, 4>;

} // namespace docuvio
