#pragma once
// Synthetic identity documents for tests, and the ways a camera shows them. The documents carry the
// ICAO Doc 9303 specimen holder (ERIKSSON, ANNA MARIA of Utopia, zones from mrz_samples.h): an ID-1 card
// front with printed fields and the photo, its back with printed fields, a small secondary photo and the
// three-line zone, and a passport data page with printed fields, photo and the two-line zone. The MRZ is set
// in OCR-B, the printed text in DejaVu Sans, and the photo is a real portrait, so the OCR and the face
// detector meet what they meet in use.
#include "docuvio/engine/quad.h"

#include <QStringList>

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace docuvio::testing {

// A head-and-shoulders portrait (8-bit BGR) cut from scikit-image's public astronaut photograph.
// Throws when the photograph is not installed (tools/deps.sh installs it).
cv::Mat face_photo();

// DejaVu Sans in two weights, the MRZ's OCR-B, and the faces other documents print their fields in:
// grotesque sans (Inter, Noto Sans) and serifs (Noto Serif, DejaVu Serif) for letters and booklet pages.
enum class Font {
    Sans,
    SansBold,
    OcrB,
    Inter,
    InterSemiBold,
    InterBold,
    Noto,
    NotoBold,
    Serif,
    SerifBold,
    DejaVuSerif,
};

// Draws UTF-8 text whose baseline starts at `origin`, `height` pixels tall.
void draw_text(cv::Mat& img, const std::string& utf8, cv::Point origin, int height, Font font,
               cv::Scalar colour = {25, 25, 25});

// How text is set: `tracking` adds room after each character, in fractions of the text's height
// (negative sets it tighter than the font does, down to touching letters); `word_space` scales the
// font's own blank.
struct Spacing {
    double tracking = 0;
    double word_space = 1;
};

// Draws UTF-8 text character by character with `spacing`; returns the span in x of each word (the
// runs of characters between blanks), left to right.
std::vector<cv::Range> draw_spaced_text(cv::Mat& img, const std::string& utf8, cv::Point origin, int height,
                                        Font font, Spacing spacing, cv::Scalar colour = {25, 25, 25});

// Where draw_text with the same arguments puts its ink: from the top of the tallest letter to the
// bottom of the deepest descender.
cv::Rect text_extent(const std::string& utf8, cv::Point origin, int height, Font font);

// Draws MRZ lines in OCR-B, scaled so the longest fills the width of `area` and spaced evenly over its
// height. Pass a small or narrow area for a weak zone.
void draw_mrz(cv::Mat& img, const QStringList& lines, cv::Rect area);

// The documents at their drawn size: ID-1 cards 856 x 540, the passport page 1250 x 880 (8-bit BGR).
cv::Mat td1_front();
cv::Mat td1_back();
cv::Mat td3_page();

// The passport page with the two lines of its zone as close as passports print them (their pitch
// about one and a half times the characters' height), where tilted lines' upright rectangles soon
// overlap.
cv::Mat td3_page_close_zone();

// An open passport booklet, 1250 x 1768: the inside cover, with a few printed lines, above the data
// page of td3_page_close_zone, the fold between them.
cv::Mat open_booklet();

// A printed page as a scanner gives it (1240 x 1754, white): a paragraph of text, and below it the
// passport page (td3_page) as a figure 900 pixels wide, without an outline, and its caption.
cv::Mat figure_on_page();

// The document on a scanner's white glass of `sheet`, turned clockwise by `degrees` about the centres.
cv::Mat scanned(const cv::Mat& document, double degrees, cv::Size sheet);

// The document as a small picture `width` pixels wide, as one taken from a web page: a little soft,
// reduced and saved as a JPEG of `quality`.
cv::Mat small_picture(const cv::Mat& document, int width, int quality = 75);

// Both sides of the ID-1 card side by side on white, as one small picture `width` pixels wide (a JPEG):
// the bottom `cut_rows` rows of the cards (at their drawn size) are cut off, through the zone's last
// line when there are more than about 45.
cv::Mat card_sides_picture(int width, int cut_rows);

// A blank wall in front of the camera (1280 x 720), lit unevenly: a lighting gradient whose direction,
// level and strength depend on `variant`, with a fall-off to one side on odd variants, sensor noise
// and JPEG.
cv::Mat blank_wall(int variant);

// How a document lies in front of the camera.
struct Placement {
    cv::Size frame_size{1280, 720};
    double width_fraction = 0.55;      // the document's width over the frame's
    cv::Point2f offset{0, 0};          // of the document's centre from the frame's, in pixels
    double tilt_degrees = 4.0;         // turned in the image plane, clockwise
    double keystone = 0.03;            // top edge shorter than the bottom one by this fraction
    cv::Scalar background{62, 55, 48}; // a desk darker than any document
};

struct PlacedDocument {
    cv::Mat frame; // 8-bit BGR
    Quad corners;  // the document's own top-left, top-right, bottom-right, bottom-left, in frame pixels
};

// The document warped into a frame as a camera would see it.
PlacedDocument place(const cv::Mat& document, const Placement& placement = {});

// The frame turned clockwise by 90, 180 or 270 degrees; the corners follow. Throws for other angles.
PlacedDocument turn(const PlacedDocument& placed, int degrees_clockwise);

// The largest distance between corresponding corners of two quads, in pixels.
double corner_error(const Quad& a, const Quad& b);

// The open booklet photographed lying on a light desk, turned clockwise by `degrees`, its data page in
// the middle of a 1280 x 960 frame and the inside cover running out of the frame.
cv::Mat open_booklet_on_desk(double degrees);

// Encoded as JPEG at `quality` and decoded again, as a saved photo would be.
cv::Mat jpeg_round_trip(const cv::Mat& img, int quality = 70);

} // namespace docuvio::testing
