#pragma once
// A scripted OCR engine for tests of everything above the engine: it answers each read with a
// handler of the test's choosing and records the calls. ScopedFakeOcr puts one in place of the
// process's engine (get_ocr) for the life of the scope.
#include "docuvio/engine/scanner_ocr.h"
#include "docuvio/ocr/engine.h"

#include <QString>

#include <opencv2/core/types.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace docuvio::fixtures {

class FakeOcr : public ocr::Engine {
public:
    struct Call {
        cv::Size size;
        int type = 0;
        ocr::ReadOptions options;
    };
    using Handler = std::function<ocr::ReadResult(const cv::Mat&, const ocr::ReadOptions&)>;

    // Unset: every read gives an empty result.
    Handler handler;
    // What one zone reader saw along a strip. Unset: the engine has no zone reader.
    using ZoneHandler = std::function<ocr::ZonePosteriors(const cv::Mat&)>;
    ZoneHandler zone_handler;
    // A second zone reader, asked after the first where set.
    ZoneHandler second_zone_handler;

    ocr::ReadResult read(const cv::Mat& image, const ocr::ReadOptions& options) override;
    std::vector<std::vector<ocr::ZonePosteriors>> read_zone(const std::vector<cv::Mat>& strips) override;
    std::vector<std::vector<ocr::ZonePosteriors>>
    read_zone_first(const std::vector<cv::Mat>& strips) override;
    std::vector<Call> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// One detected region for a scripted result: its text, rectangle and score, and the slope of its
// lines in degrees (positive: falling to the right), the rectangle turned about its centre by it.
struct FakeRegion {
    QString text;
    cv::Rect2f rect;
    double score = 0.95;
    double tilt_degrees = 0.0;
};

// A detection result with one four-corner outline per region, top-left first.
ocr::ReadResult detection_result(const std::vector<FakeRegion>& regions);
// A recognition-only result holding one text.
ocr::ReadResult line_result(const QString& text, double score = 0.95);
// What a zone reader sees along a strip that shows `line` sharply: each character on a step of its own
// with probability 0.95, a blank step after it. `alternatives` gives a position (in `line`) other
// characters with their probabilities, taken from its character's.
ocr::ZonePosteriors zone_posteriors(const QString& line,
                                    const std::vector<std::tuple<int, char, float>>& alternatives = {});

class ScopedFakeOcr {
public:
    ScopedFakeOcr();
    FakeOcr& fake() { return *fake_; }

private:
    std::shared_ptr<FakeOcr> fake_;
    scanner::ScopedOcrFactory scope_;
};

} // namespace docuvio::fixtures
