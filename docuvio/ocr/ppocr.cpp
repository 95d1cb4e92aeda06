/*
 * Turns an image into text boxes, texts and scores: a detector finds quads, each is warped into an
 * upright line image, and a recogniser reads these together. Strips of a zone take a second path,
 * through an optional zone recogniser and the general one. Both paths convert pixels to BGR before
 * locking the one mutex that guards the nets. That mutex isn't recursive, so read_zone and
 * read_zone_first must leave the locking to read_zone_with.
 */
#include "docuvio/ocr/ppocr.h"

#include "docuvio/ocr/layers.h"
#include "docuvio/platform/resources.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <mutex>
#include <stdexcept>

namespace docuvio::ocr {
namespace {

cv::dnn::Net load_net(const std::filesystem::path& file, bool fusion) {
    require_file(file, "el modelo del OCR");
    // Must precede the parse: a prepared model names our layers, which the importer has to find
    // registered.
    register_layers();
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(file.string());
    } catch (const cv::Exception& e) {
        // OpenCV's exception is rethrown as the std::runtime_error that create promises, with the
        // file's name in it.
        throw std::runtime_error("No se puede cargar el modelo del OCR: " + file.string() + " (" + e.err +
                                 ")");
    }
    if (net.empty())
        throw std::runtime_error("No se puede cargar el modelo del OCR: " + file.string());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    net.enableFusion(fusion);
    return net;
}

cv::Mat as_bgr(const cv::Mat& image) {
    if (image.depth() != CV_8U)
        throw std::invalid_argument("OCR input must be an 8-bit image");
    cv::Mat bgr;
    switch (image.channels()) {
    case 3:
        // Three channels pass through without a copy, so the result shares the caller's pixels and
        // must only be read.
        return image;
    case 1:
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
        return bgr;
    case 4:
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    default:
        throw std::invalid_argument("OCR input must have 1, 3 or 4 channels");
    }
}

} // namespace

// Corners run clockwise from the top left, matching dst. Each side takes the longer of its two
// opposite edges: a top of 100 and a bottom of 96 give a width of 100. A quad under one pixel
// either way gives an empty image, which the recogniser skips.
cv::Mat crop_region(const cv::Mat& bgr, const TextQuad& q) {
    const int w = static_cast<int>(std::max(cv::norm(q[0] - q[1]), cv::norm(q[2] - q[3])));
    const int h = static_cast<int>(std::max(cv::norm(q[0] - q[3]), cv::norm(q[1] - q[2])));
    if (w < 1 || h < 1)
        return {};
    const cv::Point2f dst[4] = {{0, 0},
                                {static_cast<float>(w), 0},
                                {static_cast<float>(w), static_cast<float>(h)},
                                {0, static_cast<float>(h)}};
    const cv::Mat m = cv::getPerspectiveTransform(q.data(), dst);
    cv::Mat out;
    cv::warpPerspective(bgr, out, m, cv::Size(w, h), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return out;
}

std::unique_ptr<PpOcrEngine> PpOcrEngine::create(const std::filesystem::path& config_file) {
    Config config = load_config(config_file);
    platform::size_process_resources();
    Detector detector(config, load_net(config.det_model, config.fusion));
    Recognizer recognizer(config, load_net(config.rec_model, config.fusion), load_charset(config.dictionary));
    std::optional<ZoneRecognizer> zone;
    if (!config.zone_model.empty())
        zone.emplace(config.zone_model);
    return std::unique_ptr<PpOcrEngine>(
        new PpOcrEngine(std::move(config), std::move(detector), std::move(recognizer), std::move(zone)));
}

PpOcrEngine::PpOcrEngine(Config config, Detector detector, Recognizer recognizer,
                         std::optional<ZoneRecognizer> zone)
    : config_(std::move(config)), detector_(std::move(detector)), recognizer_(std::move(recognizer)),
      zone_(std::move(zone)) {}

ReadResult PpOcrEngine::read(const cv::Mat& image, const ReadOptions& options) {
    ReadResult result;
    if (image.empty())
        return result;
    const cv::Mat bgr = as_bgr(image);
    std::lock_guard lock(mutex_);

    if (!options.det) {
        if (options.rec) {
            // With detection off the whole image is one line, and its reading is returned whatever
            // its score: rec_drop_score applies only to detected regions.
            const LineReading r = recognizer_.recognize({bgr}, options.alphabet).front();
            result.texts = std::vector<QString>{r.text};
            result.scores = std::vector<double>{r.score};
        }
        return result;
    }

    // The nets take turns with one pool of memory, each letting go of its tensors before the other runs,
    // so that a read needs the larger of them rather than both. Lines read alone (the strips of a
    // re-reading) keep the recogniser's.
    recognizer_.release_tensors();
    const std::vector<TextQuad> quads = detector_.detect(bgr);
    // Done before the check for no quads, so that a page without text also leaves the detector's
    // tensors released.
    detector_.release_tensors();
    if (quads.empty())
        return result;
    std::vector<LineReading> readings;
    if (options.rec) {
        // Each warp alone is too small to keep the threads busy: the regions are cut side by side.
        std::vector<cv::Mat> crops(quads.size());
        // Each index writes only its own element of the presized vector, so the threads need no
        // lock.
        cv::parallel_for_(cv::Range(0, static_cast<int>(quads.size())), [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i)
                crops[static_cast<size_t>(i)] = crop_region(bgr, quads[static_cast<size_t>(i)]);
        });
        // Readings come back in the order of the crops, so readings[i] belongs to quads[i] in the
        // loop below.
        readings = recognizer_.recognize(crops, options.alphabet);
    }

    std::vector<std::vector<cv::Point2f>> boxes;
    std::vector<QString> texts;
    std::vector<double> scores;
    for (size_t i = 0; i < quads.size(); ++i) {
        // Box, text and score are dropped together, which keeps the three lists aligned. A score
        // equal to the threshold is kept; without recognition every quad stays.
        if (options.rec && (readings[i].text.isEmpty() || readings[i].score < config_.rec_drop_score))
            continue;
        boxes.emplace_back(quads[i].begin(), quads[i].end());
        if (options.rec) {
            texts.push_back(readings[i].text);
            scores.push_back(readings[i].score);
        }
    }
    if (boxes.empty())
        return result;
    result.boxes = std::move(boxes);
    if (options.rec) {
        result.texts = std::move(texts);
        result.scores = std::move(scores);
    }
    return result;
}

// The order must match the indices read_zone_with takes: 0 is our own reader only when one is
// configured.
std::vector<std::string> PpOcrEngine::zone_reader_names() const {
    if (zone_)
        return {"ours", "PP-OCRv4"};
    return {"PP-OCRv4"};
}

std::vector<ZonePosteriors> PpOcrEngine::read_zone_with(size_t reader, const std::vector<cv::Mat>& strips) {
    std::vector<cv::Mat> lines;
    lines.reserve(strips.size());
    // Empty strips stay in as empty images, since cvtColor throws on them and leaving them out
    // would shift the later results.
    for (const cv::Mat& s : strips)
        lines.push_back(s.empty() ? cv::Mat() : as_bgr(s));
    std::lock_guard lock(mutex_);
    // Any other index, or any index at all without a zone recogniser, goes to the general
    // recogniser.
    if (zone_ && reader == 0)
        return zone_->read(lines);
    return recognizer_.zone_posteriors(lines);
}

std::vector<std::vector<ZonePosteriors>> PpOcrEngine::read_zone_first(const std::vector<cv::Mat>& strips) {
    std::vector<ZonePosteriors> seen = read_zone_with(0, strips);
    std::vector<std::vector<ZonePosteriors>> out(seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
        out[i].push_back(std::move(seen[i]));
    return out;
}

// The result is indexed by strip, then by reader: with two readers, out[3][1] is what the general
// recogniser saw on the fourth strip. The lock is taken once per reader, so another thread's read
// may run in between.
std::vector<std::vector<ZonePosteriors>> PpOcrEngine::read_zone(const std::vector<cv::Mat>& strips) {
    const size_t readers = zone_ ? 2 : 1;
    std::vector<std::vector<ZonePosteriors>> out(strips.size());
    for (size_t r = 0; r < readers; ++r) {
        std::vector<ZonePosteriors> seen = read_zone_with(r, strips);
        for (size_t i = 0; i < seen.size(); ++i)
            out[i].push_back(std::move(seen[i]));
    }
    return out;
}

} // namespace docuvio::ocr
