/*
 * Turns one YAML file into a Config: the struct's defaults come first, and values present in the
 * file replace them. load_config checks that the file exists, parses it, then takes the paths and
 * after them the numbers, so the first problem found ends the load with an exception and no
 * partial Config comes back. Two models and the dictionary must be named; the remaining keys may
 * be left out. Whether the named model files exist is not checked here.
 */
#include "docuvio/ocr/config.h"

#include <opencv2/core.hpp>

#include <stdexcept>
#include <string>
#include <system_error>

namespace docuvio::ocr {
namespace {

std::runtime_error config_error(const std::filesystem::path& file, const std::string& what) {
    return std::runtime_error("Configuración del OCR " + file.string() + ": " + what);
}

// An absent key leaves `value` untouched, which is how the defaults of Config survive.
template <class T>
void read_number(const cv::FileStorage& fs, const std::filesystem::path& file, const char* key, T& value,
                 double lo, double hi) {
    const cv::FileNode node = fs[key];
    if (node.empty())
        return;
    if (!node.isReal() && !node.isInt())
        throw config_error(file, std::string(key) + " no es un número");
    const double v = node.real();
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // too. Checking before the cast also keeps it within what T can hold.
    if (!(v >= lo && v <= hi))
        throw config_error(file, std::string(key) + " fuera de rango");
    value = static_cast<T>(v);
}

std::filesystem::path read_path(const cv::FileStorage& fs, const std::filesystem::path& file,
                                const char* key) {
    const cv::FileNode node = fs[key];
    if (!node.isString() || node.string().empty())
        throw config_error(file, std::string("falta ") + key);
    // An absolute path in the file replaces the folder, as operator/ of std::filesystem does; a
    // relative one is joined to it.
    return file.parent_path() / node.string();
}

} // namespace

void require_file(const std::filesystem::path& file, const char* what) {
    std::error_code ec;
    // With the error_code overload, a failed lookup counts as "not a regular file" instead of
    // throwing a different exception.
    if (!std::filesystem::is_regular_file(file, ec))
        throw std::runtime_error(std::string("No se encuentra ") + what + ": " + file.string());
}

Config load_config(const std::filesystem::path& file) {
    require_file(file, "el archivo de configuración del OCR");
    cv::FileStorage fs;
    try {
        if (!fs.open(file.string(), cv::FileStorage::READ | cv::FileStorage::FORMAT_YAML))
            throw config_error(file, "no se puede leer");
    } catch (const cv::Exception& e) {
        throw config_error(file, "no se puede interpretar: " + e.msg);
    }
    Config c;
    c.det_model = read_path(fs, file, "det_model");
    c.rec_model = read_path(fs, file, "rec_model");
    c.dictionary = read_path(fs, file, "dictionary");
    // Asked first because read_path throws on an absent key, and this one is optional.
    if (!fs["zone_model"].empty())
        c.zone_model = read_path(fs, file, "zone_model");
    read_number(fs, file, "det_limit_side", c.det_limit_side, 32, 8192);
    read_number(fs, file, "det_thresh", c.det_thresh, 0, 1);
    read_number(fs, file, "det_box_thresh", c.det_box_thresh, 0, 1);
    read_number(fs, file, "det_unclip_ratio", c.det_unclip_ratio, 0, 10);
    read_number(fs, file, "det_min_size", c.det_min_size, 0, 1000);
    read_number(fs, file, "det_max_candidates", c.det_max_candidates, 1, 100000);
    read_number(fs, file, "rec_height", c.rec_height, 8, 256);
    read_number(fs, file, "rec_min_width", c.rec_min_width, 8, 8192);
    read_number(fs, file, "rec_max_width", c.rec_max_width, 8, 16384);
    read_number(fs, file, "rec_batch", c.rec_batch, 1, 64);
    read_number(fs, file, "rec_drop_score", c.rec_drop_score, 0, 1);
    // Goes through an int because read_number casts: 0.5 becomes 0 and so false, where a direct
    // cast to bool would give true.
    int fusion = c.fusion ? 1 : 0;
    read_number(fs, file, "fusion", fusion, 0, 1);
    c.fusion = fusion != 0;
    return c;
}

} // namespace docuvio::ocr
