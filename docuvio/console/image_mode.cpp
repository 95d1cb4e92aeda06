#include "docuvio/console/image_mode.h"

#include "docuvio/engine/fields.h"
#include "docuvio/platform/paths.h"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace docuvio::cli {

std::optional<cv::Mat> read_image_file(const std::string& path) {
    // A folder opens as a stream on Linux but reads nothing; ask first so it reads as "no image".
    const std::filesystem::path file = platform::path_from_arg(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uchar> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty())
        return std::nullopt;
    try {
        cv::Mat img = cv::imdecode(bytes, cv::IMREAD_COLOR);
        if (img.empty())
            return std::nullopt;
        return img;
    } catch (const cv::Exception&) {
        // Corrupt or oversized content is a file that gives no image, like any undecodable one.
        return std::nullopt;
    }
}

void _print_result(const scanner::ScanResult& result, std::FILE* out) {
    const std::string json = fields::as_json(result);
    std::fwrite(json.data(), 1, json.size(), out);
    std::fflush(out);
}

int run_image_mode(const std::vector<std::string>& paths, const ScanFn& scan, std::FILE* out,
                   std::FILE* err) {
    int code = 0;
    for (const std::string& path : paths) {
        const std::optional<cv::Mat> img = read_image_file(path);
        if (!img) {
            std::fprintf(err, "No se pudo leer %s\n", path.c_str());
            std::fflush(err);
            code = 1;
            continue;
        }
        const scanner::ScanResultPtr result = scan(*img);
        _print_result(*result, out);
        if (code == 0)
            code = result->valid() ? 0 : 2;
    }
    return code;
}

} // namespace docuvio::cli
