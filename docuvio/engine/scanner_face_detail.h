#pragma once
// The scanner's finishing steps that tests look at directly: the printed dates and Spanish DNI / NIE
// number that documents without a machine-readable zone still give away, and the steps of finding the
// holder's face.
#include "docuvio/engine/scanner_face.h"
#include "docuvio/readers/fieldmap.h"

#include <QStringList>

#include <opencv2/core/types.hpp>

#include <filesystem>
#include <optional>
#include <vector>

namespace docuvio::scanner {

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
