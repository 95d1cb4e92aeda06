#pragma once
// How documents reach the program: on a desk in front of a webcam or a phone (perspective, light
// falling off, a soft lens, sensor noise, compression, focus and shadows), on a flatbed scanner, as a
// figure printed on a page, as an open passport booklet; and the frames without any document (walls,
// desks, cloth, a page of plain text) that must read as nothing. Everything is seeded: the same
// arguments draw the same pixels on every run.
#include "support/card.h"

#include <opencv2/core/mat.hpp>

#include <string_view>

namespace docuvio::testing {

// A seed from a name (FNV-1a): the same on every build and platform, unlike std::hash or qHash.
unsigned seed_from(std::string_view name);

enum class Surface {
    DarkDesk,  // dark laminate
    LightDesk, // pale laminate, little contrast with a document
    Wood,      // wood grain
    Cloth,     // woven cloth with soft folds
    Wall,      // painted wall
};

// The surface alone, evenly lit.
cv::Mat surface(Surface kind, cv::Size size, unsigned seed);

// Where the camera stands and what lies under the document.
struct Shot {
    cv::Size frame{1280, 960};
    double width_fraction = 0.6; // the document's width over the frame's
    cv::Point2f offset{0, 0};    // of the document's centre from the frame's, in pixels
    double tilt_degrees = 0;     // turned in the image plane, clockwise
    double keystone = 0.04;      // far (top) edge shorter than the near one by this fraction
    double yaw = 0;              // left edge shorter than the right one by this fraction (negative: right)
    Surface surface = Surface::DarkDesk;
    unsigned seed = 1;
};

// The document lying on the surface as a camera sees it: warped into the frame with a faint shadow
// under it, light falling off from one side, vignetting, a slightly soft lens and sensor noise.
// The corners are the document's own, in frame pixels.
PlacedDocument photograph(const cv::Mat& document, const Shot& shot);
// The same frame with nothing on the surface.
cv::Mat empty_shot(const Shot& shot);

// Out of focus: the frame seen through a disc of `radius` pixels.
cv::Mat defocus(const cv::Mat& img, double radius);
// Light that falls off hard across the frame, the soft shadow of a hand or a phone, and a glare spot.
cv::Mat uneven_light(const cv::Mat& img, unsigned seed);
// Brought down by area averaging so the longer side is `long_side` pixels.
cv::Mat shrink(const cv::Mat& img, int long_side);

// The document scanned on a flatbed: the white lid around it, turned clockwise by `degrees` (any
// angle, so a page laid a quarter turn off and a little askew), a faint grey cast and noise.
cv::Mat flatbed_scan(const cv::Mat& document, double degrees, unsigned seed);

// A scanned A4 page (1240 x 1754 pixels) of a printed report: headings and paragraphs with the
// document printed as a figure `figure_width` pixels wide, with its caption.
cv::Mat figure_page(const cv::Mat& document, int figure_width, unsigned seed);

// An open passport seen from above: the facing page above the data page inside the cover, the fold
// between them shaded and the pages bulging a little towards it. Both pages are the same size.
cv::Mat open_booklet(const cv::Mat& data_page, const cv::Mat& facing_page);

// A painted wall with light falling off across it (a window to one side, or a lamp), as a webcam
// shows it when no one holds anything up.
cv::Mat blank_wall(cv::Size size, unsigned seed);

// A printed letter on an A4 sheet (1240 x 1754 pixels): letterhead, date, paragraphs, signature.
// No document, no zone, no barcode.
cv::Mat text_page(unsigned seed);

} // namespace docuvio::testing
