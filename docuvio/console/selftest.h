#pragma once
// Self-test: proves that the OCR engine starts with its models and that the scan engine and MRZ reader
// read a passport, on the ICAO specimen zone drawn in memory.
#include "docuvio/console/image_mode.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace docuvio::cli {

// The two lines of the ICAO Doc 9303 TD3 specimen, and its surname.
inline constexpr const char* SELFTEST_LINE1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
inline constexpr const char* SELFTEST_LINE2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
inline constexpr const char* SELFTEST_SURNAME = "ERIKSSON";

// How the self-test image is laid out: its size, and each line in black Hershey Simplex at this scale
// and thickness with its baseline starting at selftest_origin(line).
inline const cv::Size SELFTEST_SIZE{1500, 260};
inline constexpr int SELFTEST_FONT = cv::FONT_HERSHEY_SIMPLEX;
inline constexpr double SELFTEST_FONT_SCALE = 1.25;
inline constexpr int SELFTEST_THICKNESS = 3;
inline cv::Point selftest_origin(int line) { return {20, 110 + 80 * line}; }

// White BGR image of SELFTEST_SIZE with the two lines.
cv::Mat selftest_image();

// Scans the self-test image with `scan`, writes "SELFTEST OK" or "SELFTEST FALLO: ..." to `out`,
// returns 0 or 1. Scan errors are not caught.
int _selftest(const ScanFn& scan, std::FILE* out);

} // namespace docuvio::cli
