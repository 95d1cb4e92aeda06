#pragma once
// Image-file mode: every file is read as raw bytes, decoded in memory, scanned, and printed as one
// JSON record on standard output.
#include "docuvio/console/image_reader.h"
#include "docuvio/engine/scan_result.h"

#include <opencv2/core/mat.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace docuvio::cli {

using ScanFn = std::function<scanner::ScanResultPtr(const cv::Mat&)>;

// Writes the JSON record of a reading and pushes it out at once.
void _print_result(const scanner::ScanResult& result, std::FILE* out);

// Scans `paths` in order. 1 when any file gave no image, else 2 when any reading was not valid,
// else 0; a file that gives no image never stops the others.
int run_image_mode(const std::vector<std::string>& paths, const ScanFn& scan, std::FILE* out, std::FILE* err);

} // namespace docuvio::cli
