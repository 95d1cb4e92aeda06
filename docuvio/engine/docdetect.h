#pragma once
// Finding an identity document anywhere in a frame and rectifying it: the outline whose proportions
// are those of a card or a passport page, and the perspective-corrected image of it for OCR.
#include "docuvio/engine/quad.h"

#include <opencv2/core/mat.hpp>

#include <optional>

namespace docuvio::docdetect {

// Accepted ratio of the longer to the shorter side: an ID-1 card is about 1.59, a passport page 1.42.
inline constexpr double ASPECT_MIN = 1.2;
inline constexpr double ASPECT_MAX = 1.85;
// Accepted contour area, as a fraction of the pixels of the working image.
inline constexpr double AREA_MIN = 0.04;
inline constexpr double AREA_MAX = 0.97;

// The document's corners in pixels of `frame` (8-bit BGR or grey), or absent when no outline
// qualifies: a document's proportions and size, and sides that lie on edges of the frame. The frame is
// examined at most `work_width` pixels wide. Image-library errors (an empty frame) propagate.
std::optional<Quad> find_document(const cv::Mat& frame, int work_width = 480);

// The quadrilateral `quad` (four points in any order) of `frame` mapped onto an upright rectangle
// whose long side is brought between `min_long` and `max_long` pixels. Never rotates: a document
// standing upright comes out taller than wide. Throws std::invalid_argument for a degenerate quad.
cv::Mat warp_document(const cv::Mat& frame, cv::InputArray quad, int min_long = 1100, int max_long = 1700);

// Four points (any array of eight numbers) in the order top-left, top-right, bottom-right,
// bottom-left. Throws std::invalid_argument when the argument does not hold exactly eight numbers.
Quad order_points(cv::InputArray points);

} // namespace docuvio::docdetect
