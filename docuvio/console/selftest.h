#pragma once
// Self-test: proves that the OCR engine starts with its models and that the scan engine and MRZ reader
// read a passport, on the ICAO specimen zone drawn in memory.
#include "docuvio/console/image_mode.h"

#include <QStringList>

#include <cstdio>

namespace docuvio::cli {

// The two lines of the ICAO Doc 9303 TD3 specimen, and its surname.
inline constexpr const char* SELFTEST_LINE1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
inline constexpr const char* SELFTEST_LINE2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
inline constexpr const char* SELFTEST_SURNAME = "ERIKSSON";

// White 1500x260 BGR image with the two lines in black Hershey Simplex.
cv::Mat selftest_image();

// A list written as "['a', 'b']"; items quoted and escaped like a Python literal.
std::string _format_list(const QStringList& items);

// Scans the self-test image with `scan`, writes "SELFTEST OK" or "SELFTEST FALLO: ..." to `out`,
// returns 0 or 1. Scan errors are not caught.
int _selftest(const ScanFn& scan, std::FILE* out);

} // namespace docuvio::cli
