#pragma once
// Our PP-OCR engine: the PP-OCRv4 detector and recogniser (prepared for OpenCV's dnn module by
// tools/prepare_models.sh) run on cv::dnn. The text-direction classifier is not part of it.
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/detector.h"
#include "docuvio/ocr/engine.h"
#include "docuvio/ocr/recognizer.h"
#include "docuvio/ocr/zone_recognizer.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace docuvio::ocr {

class PpOcrEngine : public Engine {
public:
    // Loads the configuration file and the model and dictionary files it names. Throws
    // std::runtime_error naming the file that is missing or cannot be loaded.
    static std::unique_ptr<PpOcrEngine> create(const std::filesystem::path& config_file);

    // Grey (1 channel) and BGRA images are read as BGR; an empty image gives an empty result; any
    // other depth or channel count is std::invalid_argument. Reads from several threads
    // take turns: the nets hold per-call state.
    ReadResult read(const cv::Mat& image, const ReadOptions& options) override;
    // The zone readers, most trusted first: our own recogniser of zone lines when the configuration
    // names one, then the PP-OCRv4 recogniser over the zone's characters (its other classes left out),
    // the general reader that stays the fallback. An empty strip gives posteriors without steps.
    std::vector<std::vector<ZonePosteriors>> read_zone(const std::vector<cv::Mat>& strips) override;
    std::vector<std::vector<ZonePosteriors>> read_zone_first(const std::vector<cv::Mat>& strips) override;

    // Each stage alone, for measurements: regions of an image, and readings of pre-cut lines.
    std::vector<TextQuad> detect(const cv::Mat& bgr) {
        std::lock_guard lock(mutex_);
        return detector_.detect(bgr);
    }
    std::vector<LineReading> recognize(const std::vector<cv::Mat>& lines,
                                       Alphabet alphabet = Alphabet::Latin) {
        std::lock_guard lock(mutex_);
        return recognizer_.recognize(lines, alphabet);
    }
    std::vector<LineReading> recognize(const std::vector<cv::Mat>& lines, const LineDecoder& decode) {
        std::lock_guard lock(mutex_);
        return recognizer_.recognize(lines, decode);
    }
    // The zone readers read_zone asks, by name, in its order; and what one of them alone sees along the
    // strips.
    std::vector<std::string> zone_reader_names() const;
    std::vector<ZonePosteriors> read_zone_with(size_t reader, const std::vector<cv::Mat>& strips);

private:
    PpOcrEngine(Config config, Detector detector, Recognizer recognizer, std::optional<ZoneRecognizer> zone);

    std::mutex mutex_;
    Config config_;
    Detector detector_;
    Recognizer recognizer_;
    std::optional<ZoneRecognizer> zone_;
};

// The image of one text region: the quad warped to a rectangle. A region much taller than wide is
// not turned: the scan reads every orientation of a page itself, and turning such regions here made
// sideways pages read as vertical MRZ-like rows that sent the scan into costly re-reading.
cv::Mat crop_region(const cv::Mat& bgr, const TextQuad& quad);

} // namespace docuvio::ocr
