#include "docuvio/console/image_mode.h"

#include "docuvio/console/errors.h"
#include "docuvio/engine/fields.h"

#include <exception>
#include <optional>

namespace docuvio::cli {

namespace {

// Writes the JSON record of a reading and pushes it out at once.
void _print_result(const scanner::ScanResult& result, std::FILE* out) {
    const std::string json = fields::as_json(result);
    std::fwrite(json.data(), 1, json.size(), out);
    std::fflush(out);
}

} // namespace

int run_image_mode(const std::vector<std::string>& paths, const ScanFn& scan, std::FILE* out,
                   std::FILE* err) {
    int code = 0;
    for (const std::string& path : paths) {
        Decoded decoded = read_image_file(path);
        if (!decoded.image) {
            std::fprintf(err, "No se pudo leer %s: %s\n", path.c_str(), decoded.problem.c_str());
            std::fflush(err);
            code = 1;
            continue;
        }
        if (decoded.damaged) {
            std::fprintf(err,
                         "Aviso: %s: imagen dañada o incompleta; se lee la parte que se pudo decodificar\n",
                         path.c_str());
            std::fflush(err);
        }
        scanner::ScanResultPtr result;
        try {
            result = scan(*decoded.image);
        } catch (const std::exception& e) {
            // Running out of memory or threads is this file's failure: the batch goes on. Anything
            // else (an OCR engine that does not start) ends the program.
            const std::optional<std::string> shortage = resource_shortage(e);
            if (!shortage)
                throw;
            std::fprintf(err, "No se pudo analizar %s: %s\n", path.c_str(), shortage->c_str());
            std::fflush(err);
            code = 1;
            continue;
        }
        _print_result(*result, out);
        if (code == 0)
            code = result->valid() ? 0 : 2;
    }
    return code;
}

} // namespace docuvio::cli
