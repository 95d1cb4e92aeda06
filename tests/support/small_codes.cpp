#include "support/small_codes.h"

#include "support/pdf417.h"
#include "support/scenes.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace docuvio::testing {

namespace {

// Where the card lies in its picture: its width over the picture's, where its centre is (in fractions
// of the picture's size), what it lies on.
struct Placing {
    cv::Size frame;
    double width_fraction;
    cv::Point2d centre{0.5, 0.5};
    Surface surface = Surface::DarkDesk;
};

// The card in a picture as `at` places it, turned by a degree or so, its code printed so that a module
// comes out `module` pixels wide. The picture is sharp, as phones sharpen theirs and pictures passed
// on are brought down by area: a softer lens leaves nothing of modules this fine for any reader.
cv::Mat fine_code_picture(const Document& doc, const Placing& at, double module, unsigned seed) {
    cv::RNG rng(seed);
    const double scale = at.frame.width * at.width_fraction / doc.image.cols;
    const Document fine = with_fine_code(doc, module / scale);
    cv::Mat card;
    cv::resize(fine.image, card, {}, scale, scale, cv::INTER_AREA);
    const cv::Point2d centre(at.frame.width * (at.centre.x + rng.uniform(-0.01, 0.01)),
                             at.frame.height * (at.centre.y + rng.uniform(-0.01, 0.01)));
    cv::Mat turn = cv::getRotationMatrix2D({card.cols / 2.0f, card.rows / 2.0f}, rng.uniform(-1.0, 1.0), 1.0);
    turn.at<double>(0, 2) += centre.x - card.cols / 2.0;
    turn.at<double>(1, 2) += centre.y - card.rows / 2.0;
    cv::Mat picture = surface(at.surface, at.frame, seed);
    cv::warpAffine(card, picture, turn, at.frame, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    cv::Mat noise(at.frame, CV_16SC3), wide;
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(2.5));
    picture.convertTo(wide, CV_16SC3);
    cv::Mat(wide + noise).convertTo(picture, CV_8UC3);
    return jpeg_round_trip(picture, 90);
}

// Pixels per module where zxing-cpp reads none of the accuracy set's codes from the picture as it is
// and every one from the picture enlarged three times (cubic); at 1.3 and less it reads none however
// enlarged. A licence's code needs a little more than a DNI's.
double fine_module(const Document& doc) { return doc.kind == DocumentKind::AamvaBack ? 1.55 : 1.45; }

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
    // The card a little larger than the picture, its edges cut: no outline to straighten it by.
    return fine_code_picture(doc, {{800, 504}, 1.03}, fine_module(doc), seed);
}

cv::Mat fine_code_wide_photo(const Document& doc, unsigned seed) {
    // The card across the whole width, its top cut off and its foot (where the code is) in the picture.
    const double height = 800 * 1.02 * doc.image.rows / doc.image.cols;
    return fine_code_picture(doc, {{800, 450}, 1.02, {0.5, (450 + 4 - height / 2) / 450}}, fine_module(doc),
                             seed);
}

cv::Mat fine_code_webcam_frame(const Document& doc, unsigned seed) {
    return fine_code_picture(doc, {{1280, 720}, 0.55, {0.5, 0.5}, Surface::LightDesk}, fine_module(doc),
                             seed);
}

} // namespace docuvio::testing
