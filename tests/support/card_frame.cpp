/*
 * Builds one noisy 1280x720 picture with a flat card in it and notes the box of each string it
 * prints. The draw helper works in the card's own coordinates, and card_frame shifts every box by
 * the card's corner before storing it, so the recorded boxes compare directly with places in the
 * whole frame.
 */
#include "support/card_frame.h"

#include "support/mrz_samples.h"

#include <opencv2/imgproc.hpp>

namespace docuvio::fixtures {
namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

CardText draw(cv::Mat& img, const std::string& text, cv::Point origin, double scale, int thickness,
              bool mrz = false) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, scale, thickness, &baseline);
    cv::putText(img, text, origin, kFont, scale, cv::Scalar(20, 20, 20), thickness, cv::LINE_AA);
    // The origin is the left end of the baseline, so the box starts one text height above it and
    // ends below it by the depth that getTextSize returned.
    return {text, cv::Rect(origin.x, origin.y - size.height, size.width, size.height + baseline), mrz};
}

} // namespace

CardFrame card_frame() {
    CardFrame f;
    f.image = cv::Mat(720, 1280, CV_8UC3, cv::Scalar(70, 85, 100));
    cv::Mat noise(f.image.size(), CV_8UC3);
    // Negative draws saturate to 0 in an 8-bit image, so this noise only ever brightens the
    // ground.
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    f.image += noise;

    f.card = cv::Rect(212, 90, 856, 540);
    // A view into the frame, not a copy: drawing on it changes f.image.
    cv::Mat card = f.image(f.card);
    card.setTo(cv::Scalar(238, 240, 236));
    cv::rectangle(card, cv::Rect(0, 0, card.cols, 70), cv::Scalar(205, 190, 160), cv::FILLED);
    cv::rectangle(card, cv::Rect(30, 110, 190, 240), cv::Scalar(150, 150, 155), cv::FILLED);

    const cv::Point at = f.card.tl();
    auto put = [&](const std::string& text, int x, int y, double scale, int thickness, bool mrz = false) {
        CardText t = draw(card, text, {x, y}, scale, thickness, mrz);
        t.rect += at;
        f.texts.push_back(t);
    };
    put("DOCUMENTO DE IDENTIDAD", 250, 48, 1.0, 2);
    const struct {
        const char* label;
        const char* value;
    } fields[] = {
        {"APELLIDOS / SURNAME", "ERIKSSON"},
        {"NOMBRE / GIVEN NAMES", "ANNA MARIA"},
        {"NACIONALIDAD / NATIONALITY", "UTO"},
        {"FECHA DE NACIMIENTO / DATE OF BIRTH", "12 08 1974"},
    };
    int y = 118;
    for (const auto& field : fields) {
        put(field.label, 250, y, 0.55, 1);
        put(field.value, 250, y + 32, 0.9, 2);
        y += 64;
    }

    const QStringList zone = samples::td1_specimen();
    card(cv::Rect(0, 390, card.cols, card.rows - 390)).setTo(cv::Scalar(250, 250, 250));
    for (int i = 0; i < 3; ++i)
        put(zone[i].toStdString(), 30, 440 + 44 * i, 1.05, 2, true);
    return f;
}

} // namespace docuvio::fixtures
