#pragma once
// What completes a scan once its orientation is chosen: the holder's portrait, and the printed dates
// and Spanish DNI / NIE number that documents without a machine-readable zone still give away.
#include "docuvio/readers/fieldmap.h"

#include <QStringList>

#include <opencv2/core/mat.hpp>

#include <filesystem>
#include <optional>
#include <vector>

namespace docuvio::scanner {

// OpenCV's frontal-face Haar cascade. The build copies it beside the executable; OpenCV's own data
// folder is the fallback.
inline constexpr const char* FACE_CASCADE_FILE = "haarcascade_frontalface_default.xml";

// The holder's face cut out of `img` (8-bit BGR) with a margin around it, as a copy of its own; absent
// when `img` is absent or holds no face. The detector is loaded on the first call, also when `img` is
// absent, and kept for the life of the process. A detector that could not be loaded (missing cascade
// file) makes every detection throw; errors of the image library propagate as well.
std::optional<cv::Mat> detect_face(const std::optional<cv::Mat>& img);

// Printed dates ("dates_found", as printed, joined with ", ") and a Spanish DNI or NIE number
// ("personal_number") found in OCR rows given top to bottom; each key only when something was found.
// Used for documents without a machine-readable zone.
FieldMap _visual_zone_fields(const QStringList& lines);

// Where the face cascade is looked for: beside the executable, else in OpenCV's data folder.
std::filesystem::path _face_cascade_path();
// The detection with the largest area; the first one among equal areas. Absent for none.
std::optional<cv::Rect> _largest_face(const std::vector<cv::Rect>& faces);
// The face box widened by 35 % of its width left and right and by 50 % of its height above and
// below, clipped to `img`, as an independent copy.
cv::Mat _face_crop(const cv::Mat& img, const cv::Rect& face);

} // namespace docuvio::scanner
