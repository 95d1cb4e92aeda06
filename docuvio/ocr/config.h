#pragma once
// The OCR engine's configuration: its model files and thresholds, read from the configuration file
// that lies beside the executable.
#include <filesystem>

namespace docuvio::ocr {

inline constexpr const char* kConfigFileName = "docuvio_ocr.yml";

// Throws "No se encuentra <what>: <file>" unless `file` is a regular file: every file the engine
// loads is checked the same way, so a missing one is named in the error a user sees.
void require_file(const std::filesystem::path& file, const char* what);

struct Config {
    std::filesystem::path det_model; // resolved against the configuration file's folder
    std::filesystem::path rec_model;
    std::filesystem::path dictionary;
    // Our own recogniser of zone lines (zone_recognizer.h); empty when the file names none, and the
    // zone is then read by the recogniser above alone.
    std::filesystem::path zone_model;

    // Detection: the longest side the detector sees, and the DB post-processing.
    int det_limit_side = 960;
    double det_thresh = 0.3;     // a pixel is text when its probability exceeds this
    double det_box_thresh = 0.6; // a region is kept when its mean probability reaches this
    double det_unclip_ratio = 1.5;
    double det_min_size = 3;
    int det_max_candidates = 1000;

    // Recognition: input height, narrowest and widest input (attention grows with the square of the
    // width), lines per batch.
    int rec_height = 48;
    int rec_min_width = 320;
    int rec_max_width = 3200;
    int rec_batch = 6;
    double rec_drop_score = 0.5; // regions read with a lower score are left out

    // OpenCV's layer fusion; off unless the prepared models are known to be right with it.
    bool fusion = true;
};

// Reads `file` (YAML). Throws std::runtime_error naming the file when it is missing or unreadable,
// and naming the key when a value is out of range.
Config load_config(const std::filesystem::path& file);

} // namespace docuvio::ocr
