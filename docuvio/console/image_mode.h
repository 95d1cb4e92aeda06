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

// Scans `paths` in order. A file that gives no image gets an error line saying why ("No se pudo leer
// foto.jpg: no existe"), one that ran out of memory or threads while it was scanned another ("No se
// pudo analizar ..."), and neither stops the others; a damaged file that still gave an image gets a
// warning line and is read. 1 when any file gave no image or could not be scanned, else 2 when any
// reading was not valid, else 0.
int run_image_mode(const std::vector<std::string>& paths, const ScanFn& scan, std::FILE* out, std::FILE* err);

} // namespace docuvio::cli
