#pragma once
// The holder's portrait, sought once a scan's orientation is chosen.
#include <opencv2/core/mat.hpp>

#include <optional>

namespace docuvio::scanner {

// OpenCV's frontal-face Haar cascade. The build copies it beside the executable; OpenCV's own data
// folder is the fallback.
inline constexpr const char* FACE_CASCADE_FILE = "haarcascade_frontalface_default.xml";

// The holder's face cut out of `img` (8-bit BGR) with a margin around it, as a copy of its own; absent
// when `img` is absent or holds no face. The detector is loaded on the first call, also when `img` is
// absent, and kept for the life of the process. A detector that could not be loaded (missing cascade
// file) makes every detection throw; errors of the image library propagate as well.
std::optional<cv::Mat> detect_face(const std::optional<cv::Mat>& img);

} // namespace docuvio::scanner
