#include "support/small_codes.h"

#include "support/pdf417.h"
#include "support/scenes.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace docuvio::testing {

namespace {

// The card lying on a desk in a picture of `frame`, its width `width_fraction` of the frame's and
// turned by a degree or so, its code printed so that a module comes out `module` pixels wide. The
// picture is sharp, as phones sharpen theirs and pictures passed on are brought down by area: a
// softer lens leaves nothing of modules this fine for any reader.
cv::Mat fine_code_picture(const Document& doc, cv::Size frame, double width_fraction, double module,
                          unsigned seed) {
    cv::RNG rng(seed);
    const double scale = frame.width * width_fraction / doc.image.cols;
    const Document fine = with_fine_code(doc, module / scale);
    cv::Mat card;
    cv::resize(fine.image, card, {}, scale, scale, cv::INTER_AREA);
    const cv::Point2f centre(frame.width / 2.0f + float(rng.uniform(-0.02, 0.02) * frame.width),
                             frame.height / 2.0f + float(rng.uniform(-0.02, 0.02) * frame.height));
    cv::Mat turn = cv::getRotationMatrix2D({card.cols / 2.0f, card.rows / 2.0f}, rng.uniform(-1.5, 1.5), 1.0);
    turn.at<double>(0, 2) += centre.x - card.cols / 2.0;
    turn.at<double>(1, 2) += centre.y - card.rows / 2.0;
    cv::Mat picture = surface(seed % 2 ? Surface::DarkDesk : Surface::Wood, frame, seed);
    cv::warpAffine(card, picture, turn, frame, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    cv::Mat noise(frame, CV_16SC3), wide;
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(2.5));
    picture.convertTo(wide, CV_16SC3);
    cv::Mat(wide + noise).convertTo(picture, CV_8UC3);
    return jpeg_round_trip(picture, 90);
}

// Pixels per module where zxing-cpp reads none of the accuracy set's codes from the picture as it is
// and every one from the picture enlarged twice (cubic): a licence's code needs a little more than a
// DNI's.
double fine_module(const Document& doc) { return doc.kind == DocumentKind::AamvaBack ? 1.5 : 1.4; }

} // namespace

Document with_fine_code(const Document& doc, double module) {
    if (doc.payload.isEmpty() || doc.payload_area.empty())
        throw std::invalid_argument("the document has no barcode");
    const cv::Mat code = fixtures::draw_pdf417(doc.payload, 1);
    const cv::Rect old = doc.payload_area;
    // A code pasted as a flat strip was stretched to its box's height; any other kept its shape.
    const double stretch = (double(old.height) / old.width) / (double(code.rows) / code.cols);
    const bool strip = std::abs(stretch - 1) > 0.1;
    cv::Mat scaled;
    cv::resize(
        code, scaled,
        {int(std::lround(code.cols * module)), strip ? old.height : int(std::lround(code.rows * module))}, 0,
        0, module < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    Document out = doc;
    out.image = doc.image.clone();
    out.image(old).setTo(cv::Scalar::all(255));
    out.payload_area =
        cv::Rect({old.x + (old.width - scaled.cols) / 2, old.y + (old.height - scaled.rows) / 2},
                 scaled.size()) &
        cv::Rect({}, out.image.size());
    scaled(cv::Rect({}, out.payload_area.size())).copyTo(out.image(out.payload_area));
    return out;
}

cv::Mat fine_code_card_photo(const Document& doc, unsigned seed) {
    return fine_code_picture(doc, {800, 504}, 0.94, fine_module(doc), seed);
}

cv::Mat fine_code_wide_photo(const Document& doc, unsigned seed) {
    return fine_code_picture(doc, {800, 450}, 0.82, fine_module(doc), seed);
}

cv::Mat fine_code_webcam_frame(const Document& doc, unsigned seed) {
    return fine_code_picture(doc, {1280, 720}, 0.55, fine_module(doc), seed);
}

} // namespace docuvio::testing
