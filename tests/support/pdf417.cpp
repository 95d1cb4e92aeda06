#include "support/pdf417.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace docuvio::fixtures {

cv::Mat draw_barcode(ZXing::BarcodeFormat format, const QString& text, int module, int quiet) {
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(format).setMargin(quiet).encode(text.toStdWString(), 0, 0);
    cv::Mat one(bits.height(), bits.width(), CV_8UC1);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            one.at<uchar>(y, x) = bits.get(x, y) ? 0 : 255;
    cv::Mat scaled, bgr;
    cv::resize(one, scaled, cv::Size(), module, module, cv::INTER_NEAREST);
    cv::cvtColor(scaled, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

void paste_barcode(cv::Mat& frame, const cv::Mat& code, cv::Point at, int quarter_turns) {
    cv::Mat turned = code;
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
    if ((where & cv::Rect(cv::Point(), frame.size())) != where)
        throw std::invalid_argument("paste_barcode: the code does not fit inside the frame");
    turned.copyTo(frame(where));
}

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

QString sample_dni_payload() {
    return QString::fromUtf8("00123456789@PEÑA@JOSÉ MARÍA@M@12345678@A@01/02/1990@03/04/2015@200");
}

QString sample_old_dni_payload() {
    return QString::fromUtf8(
        "@ 12345678 @A@1@GARCÍA@JUAN CARLOS@ARGENTINA@15/05/1960@M@20/10/2005@00012345678@@@@");
}

} // namespace docuvio::fixtures
