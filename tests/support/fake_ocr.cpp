/*
 * Answers OCR calls from handlers set by the test and builds the results those handlers can
 * return. Full reads are logged under a mutex before the handler runs, while zone reads are not
 * logged. The zone path asks the first handler for each strip and then appends the second one's
 * answer, so without a first handler the second is never asked.
 */
#include "support/fake_ocr.h"

#include <cmath>

namespace docuvio::fixtures {

ocr::ReadResult FakeOcr::read(const cv::Mat& image, const ocr::ReadOptions& options) {
    {
        // The lock covers the log alone, so a handler may itself call calls().
        std::lock_guard lock(mutex_);
        calls_.push_back({image.size(), image.type(), options});
    }
    return handler ? handler(image, options) : ocr::ReadResult{};
}

std::vector<std::vector<ocr::ZonePosteriors>> FakeOcr::read_zone(const std::vector<cv::Mat>& strips) {
    std::vector<std::vector<ocr::ZonePosteriors>> out = read_zone_first(strips);
    for (size_t i = 0; second_zone_handler && i < out.size(); ++i)
        out[i].push_back(second_zone_handler(strips[i]));
    return out;
}

std::vector<std::vector<ocr::ZonePosteriors>> FakeOcr::read_zone_first(const std::vector<cv::Mat>& strips) {
    if (!zone_handler)
        return {};
    std::vector<std::vector<ocr::ZonePosteriors>> out;
    for (const cv::Mat& s : strips)
        out.push_back({zone_handler(s)});
    return out;
}

std::vector<FakeOcr::Call> FakeOcr::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

ocr::ReadResult detection_result(const std::vector<FakeRegion>& regions) {
    ocr::ReadResult r;
    r.boxes.emplace();
    r.texts.emplace();
    r.scores.emplace();
    for (const auto& g : regions) {
        const cv::Rect2f& b = g.rect;
        std::vector<cv::Point2f> corners{b.tl(), {b.x + b.width, b.y}, b.br(), {b.x, b.y + b.height}};
        // Image y grows downwards, so a positive angle turns clockwise: at 90 degrees a corner at
        // (10, 0) from the centre moves to (0, 10).
        if (g.tilt_degrees != 0) {
            const cv::Point2f centre = (b.tl() + b.br()) * 0.5f;
            const double a = g.tilt_degrees * CV_PI / 180.0;
            const float c = float(std::cos(a)), s = float(std::sin(a));
            for (auto& p : corners) {
                const cv::Point2f d = p - centre;
                p = centre + cv::Point2f(d.x * c - d.y * s, d.x * s + d.y * c);
            }
        }
        r.boxes->push_back(std::move(corners));
        r.texts->push_back(g.text);
        r.scores->push_back(g.score);
    }
    return r;
}

ocr::ReadResult line_result(const QString& text, double score) {
    ocr::ReadResult r;
    r.texts = std::vector<QString>{text};
    r.scores = std::vector<double>{score};
    return r;
}

ocr::ZonePosteriors zone_posteriors(const QString& line,
                                    const std::vector<std::tuple<int, char, float>>& alternatives) {
    ocr::ZonePosteriors p;
    // Blank steps surround each character: "AB" takes five rows, with A in row 1 and B in row 3. A
    // character outside ZONE_SYMBOLS leaves its row wholly blank.
    p.probs = cv::Mat(2 * static_cast<int>(line.size()) + 1, ocr::ZONE_CLASSES, CV_32F, cv::Scalar(0));
    p.step_width = 8;
    for (int t = 0; t < p.probs.rows; ++t)
        p.probs.at<float>(t, 0) = 1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = ocr::ZONE_SYMBOLS.find(line[i].unicode());
        if (c == std::u16string_view::npos)
            continue;
        float* row = p.probs.ptr<float>(2 * static_cast<int>(i) + 1);
        row[0] = 0.05f;
        row[1 + c] = 0.95f;
        for (const auto& [at, ch, prob] : alternatives) {
            if (at == i) {
                // Column 0 is the blank, hence the shift by one. The row still sums to 1: an
                // alternative at 0.30 leaves 0.65 for the character and 0.05 for the blank.
                row[1 + ocr::ZONE_SYMBOLS.find(char16_t(ch))] += prob;
                row[1 + c] -= prob;
            }
        }
    }
    return p;
}

ScopedFakeOcr::ScopedFakeOcr() : fake_(std::make_shared<FakeOcr>()), scope_([f = fake_] { return f; }) {}

} // namespace docuvio::fixtures
