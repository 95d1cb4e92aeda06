#include "docuvio/console/image_mode.h"

#include "docuvio/engine/fields.h"

namespace docuvio::cli {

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
