/*
 * Draws barcodes as BGR images, pastes them into frames, and builds a synthetic picture of a
 * tilted card on a desk together with the rectangle where its code lies. The card is drawn and
 * turned at eight times the frame's scale and then shrunk, and the code's centre goes through the
 * same steps so that the rectangle matches the pixels. The sample payloads are fixed texts to be
 * encoded or parsed.
 */
#include "support/pdf417.h"
#include "support/card.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace docuvio::fixtures {

// `quiet` goes into the bit matrix before enlargement, so the margin grows with `module` just as
// the bars do.
cv::Mat draw_barcode(ZXing::BarcodeFormat format, const QString& text, int module, int quiet) {
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(format).setMargin(quiet).encode(text.toStdWString(), 0, 0);
    cv::Mat one(bits.height(), bits.width(), CV_8UC1);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            one.at<uchar>(y, x) = bits.get(x, y) ? 0 : 255;
    cv::Mat scaled, bgr;
    // Nearest-neighbour keeps every pixel pure black or white, with sharp module edges.
    cv::resize(one, scaled, cv::Size(), module, module, cv::INTER_NEAREST);
    cv::cvtColor(scaled, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

void paste_barcode(cv::Mat& frame, const cv::Mat& code, cv::Point at, int quarter_turns) {
    cv::Mat turned = code;
    // In C++ the remainder of a negative number is negative, so 4 is added and the remainder taken
    // again: -1 becomes 3, and 5 becomes 1.
    switch (((quarter_turns % 4) + 4) % 4) {
    case 1:
        cv::rotate(code, turned, cv::ROTATE_90_CLOCKWISE);
        break;
    case 2:
        cv::rotate(code, turned, cv::ROTATE_180);
        break;
    case 3:
        cv::rotate(code, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    default:
        break;
    }
    const cv::Rect where(at, turned.size());
    // The intersection equals `where` when the whole code lies inside the frame. The size is taken
    // after turning, since a quarter turn swaps width and height, and the check comes before the
    // frame is written to.
    if ((where & cv::Rect(cv::Point(), frame.size())) != where)
        throw std::invalid_argument("paste_barcode: the code does not fit inside the frame");
    turned.copyTo(frame(where));
}

FineCodeFrame fine_code_frame(const QString& payload, double degrees) {
    constexpr int SCALE = 8; // drawing pixels per frame pixel
    const cv::Size frame_size(1280, 720);
    const cv::Mat code = draw_pdf417(payload, SCALE);
    const int width = code.cols * 5 / 4;
    // Card proportions of 86 to 54, with the code taking four fifths of the width. It is centred
    // across and sits a twelfth of the height above the bottom edge.
    cv::Mat card(width * 54 / 86, width, CV_8UC3, cv::Scalar(214, 226, 232));
    const cv::Rect at({(card.cols - code.cols) / 2, card.rows - code.rows - card.rows / 12}, code.size());
    code.copyTo(card(at));
    const double text_scale = card.cols / 1400.0;
    for (int line = 0; line < 3; ++line)
        cv::putText(card, "THIS CARD IS THE PROPERTY OF THE ISSUER",
                    {card.cols / 12, card.rows * (line + 2) / 12}, cv::FONT_HERSHEY_SIMPLEX, text_scale,
                    cv::Scalar(60, 50, 40), std::max(1, int(text_scale * 2)));

    // The card turned about its centre on a canvas that holds it whole, at the drawing's scale.
    const cv::Point2f centre(card.cols / 2.0f, card.rows / 2.0f);
    // OpenCV's rotation matrix counts positive angles anticlockwise, while RotatedRect counts them
    // clockwise in the image, hence the minus sign.
    cv::Mat turn = cv::getRotationMatrix2D(centre, -degrees, 1.0);
    const cv::Rect2f bounds = cv::RotatedRect(centre, card.size(), float(degrees)).boundingRect2f();
    // Rounded up to a multiple of SCALE so that the later division is exact: a width of 1003
    // becomes 126 * 8 = 1008.
    const cv::Size canvas_size(int(std::ceil(bounds.width / SCALE)) * SCALE,
                               int(std::ceil(bounds.height / SCALE)) * SCALE);
    // Moves the card's centre to the canvas's centre; without this the turned corners could fall
    // outside the canvas.
    turn.at<double>(0, 2) += canvas_size.width / 2.0 - centre.x;
    turn.at<double>(1, 2) += canvas_size.height / 2.0 - centre.y;
    const cv::Scalar desk(58, 52, 46);
    cv::Mat canvas;
    cv::warpAffine(card, canvas, turn, canvas_size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, desk);
    cv::Mat small;
    // Averages each 8 x 8 block into one pixel, so slanted edges turn grey much as they do on a
    // camera sensor.
    cv::resize(canvas, small, canvas_size / SCALE, 0, 0, cv::INTER_AREA);

    cv::Mat frame(frame_size, CV_8UC3, desk);
    const cv::Point corner((frame_size.width - small.cols) / 2, (frame_size.height - small.rows) / 2);
    // The shrunken card must fit in 1280 x 720, or taking this region throws; that limits how
    // large a code the payload may produce.
    small.copyTo(frame(cv::Rect(corner, small.size())));
    // The code's centre, turned with the card and brought down to the frame.
    std::vector<cv::Point2f> centres{{at.x + at.width / 2.0f, at.y + at.height / 2.0f}};
    // `turn` already includes the shift to the canvas, so what remains is to divide by SCALE and
    // add the corner. The rectangle keeps the code's unturned width and height because its angle
    // carries the rotation.
    cv::transform(centres, centres, turn);
    return {testing::jpeg_round_trip(frame, 85),
            cv::RotatedRect(centres[0] / SCALE + cv::Point2f(corner),
                            cv::Size2f(float(code.cols) / SCALE, float(code.rows) / SCALE), float(degrees))};
}

// After the header, each element is a three-letter code followed at once by its value. The first,
// DAQ, directly follows the second "DL" with no line break between them.
QString sample_aamva_payload() {
    return QString::fromLatin1("@\n\x1e\r"
                               "ANSI 636014040002DL00410278ZC03190024DLDAQD1234567\n"
                               "DCSPUBLIC\n"
                               "DACJOHN\n"
                               "DADQUINCY\n"
                               "DBD08312013\n"
                               "DBB01311985\n"
                               "DBA01312030\n"
                               "DBC1\n"
                               "DAYBRO\n"
                               "DAU069 IN\n"
                               "DAG2570 24TH STREET\n"
                               "DAIANYTOWN\n"
                               "DAJCA\n"
                               "DAK958220000  \n"
                               "DCF83D9BN217QO983B1\n"
                               "DDEN\r");
}

// Fields are separated by "@", with the document number fifth. The accented letters need the UTF-8
// conversion.
QString sample_dni_payload() {
    return QString::fromUtf8("00123456789@PEÑA@JOSÉ MARÍA@M@12345678@A@01/02/1990@03/04/2015@200");
}

// The leading "@" makes the first field empty, so the number is second, with a space on each side.
// Here the sex follows the birth date, and the closing "@" signs leave empty fields at the end.
QString sample_old_dni_payload() {
    return QString::fromUtf8(
        "@ 12345678 @A@1@GARCÍA@JUAN CARLOS@ARGENTINA@15/05/1960@M@20/10/2005@00012345678@@@@");
}

} // namespace docuvio::fixtures
