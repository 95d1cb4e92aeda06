#pragma once
// Barcodes drawn with zxing-cpp's writer, for tests that read them back or put them into card frames.
#include <QString>

#include <ZXing/BarcodeFormat.h>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace docuvio::fixtures {

// `text` encoded as `format` (each character one byte, so keep to Latin-1), drawn as an 8-bit BGR
// image: black modules `module` pixels wide on white, inside a quiet zone of `quiet` modules.
cv::Mat draw_barcode(ZXing::BarcodeFormat format, const QString& text, int module, int quiet = 4);
inline cv::Mat draw_pdf417(const QString& text, int module = 3) {
    return draw_barcode(ZXing::BarcodeFormat::PDF417, text, module);
}
inline cv::Mat draw_qr(const QString& text, int module = 6) {
    return draw_barcode(ZXing::BarcodeFormat::QRCode, text, module);
}

// Copies `code` into `frame` (same type) with its top-left corner at `at`, turned clockwise by
// `quarter_turns` right angles. The turned code must fit inside the frame.
void paste_barcode(cv::Mat& frame, const cv::Mat& code, cv::Point at, int quarter_turns = 0);

// A light card with a few lines of print and `payload` as a PDF417 of one pixel per module, lying on a
// dark desk in a 1280 x 720 frame, turned clockwise by `degrees`: a card some way from the camera.
// Drawn eight times larger, turned and brought down by area averaging as a sensor does, then saved as
// a JPEG. zxing-cpp does not read codes this fine at their size.
struct FineCodeFrame {
    cv::Mat frame;
    cv::RotatedRect code; // where the code lies, quiet zone included
};
FineCodeFrame fine_code_frame(const QString& payload, double degrees);

// A US driving-licence payload as cards carry it: compliance indicator, line feed, record
// separator and carriage return, the header with the first element glued behind "DL", and one
// element per line. Born 1985-01-31, expires 2030-01-31, issued 2013-08-31, sex 1.
QString sample_aamva_payload();

// Argentine DNI payloads with Latin-1 names: the current layout (procedure number first, 9 parts)
// and the old one (empty first part, 15 parts).
QString sample_dni_payload();
QString sample_old_dni_payload();

} // namespace docuvio::fixtures
