// Image file bytes through the reader of the image mode and "Abrir imagen…", then the decoded image
// through the scan of a still image, on a scripted OCR engine: whatever a file holds, it decodes into
// an 8-bit BGR image within the pixel limit or into nothing, and the scan of what it decodes into
// returns.
#include "fuzz_input.h"

#include "docuvio/console/image_reader.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_ocr.h"
#include "support/fake_ocr.h"
#include "support/mrz_samples.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

using namespace docuvio;

// Pictures are kept to a megapixel here: the limit's own code is the same at any size, and a scan of
// every orientation of a larger picture would spend the run's time on the scan, not on the bytes. Those
// above a quarter of it are brought down as they are decoded, as a large photo is.
constexpr std::int64_t MAX_PIXELS = 1'000'000;
constexpr std::int64_t READ_PIXELS = 250'000;

// An engine that finds, in whatever it is shown, a label with its value near the top and a passport
// zone at the bottom, and reads every pre-cut line as the zone's second line: the scan takes its crops
// from the decoded picture's own geometry. The zone reads valid, or weak (its last check fails, so it is
// re-read by strips and enlarged crops), as the picture's first byte is even or odd: both roads are taken,
// and the cheaper one keeps the run quick. It records nothing, so a long run does not grow.
class ScriptedOcr final : public ocr::Engine {
public:
    ocr::ReadResult read(const cv::Mat& image, const ocr::ReadOptions& options) override {
        static const QStringList valid = samples::td3_specimen();
        static const QStringList weak = [] {
            QStringList lines = samples::td3_specimen();
            lines[1][43] = lines[1][43] == u'0' ? u'1' : u'0';
            return lines;
        }();
        const QStringList& zone = image.empty() || image.data[0] % 2 == 0 ? valid : weak;
        if (!options.det)
            return fixtures::line_result(zone[1], 0.8);
        // Printed text is about two thirds as wide as tall per character: a box of `width` holding `text`
        // is that tall (a picture's own height permitting), as the real detector's boxes are.
        const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
        auto region = [&](const QString& text, float x, float y, float width, double score) {
            const float height = std::min(0.08f * h, width / static_cast<float>(text.size()) * 1.5f);
            return fixtures::FakeRegion{text, {x, y, width, height}, score};
        };
        const float label = std::min(0.08f * h, 0.3f * w / 9 * 1.5f);
        const float row = std::min(0.08f * h, 0.94f * w / 44 * 1.5f);
        return fixtures::detection_result({
            region(QStringLiteral("APELLIDOS"), 0.05f * w, 0.08f * h, 0.3f * w, 0.95),
            region(QStringLiteral("ERIKSSON"), 0.05f * w, 0.08f * h + 1.5f * label, 0.3f * w, 0.95),
            region(zone[0], 0.03f * w, 0.97f * h - 2.5f * row, 0.94f * w, 0.9),
            region(zone[1], 0.03f * w, 0.97f * h - row, 0.94f * w, 0.7),
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pin_today();
    static const scanner::ScopedOcrFactory engine([] { return std::make_shared<ScriptedOcr>(); });
    const cli::Decoded decoded =
        cli::decode_image({data, size}, {.max_pixels = MAX_PIXELS, .read_pixels = READ_PIXELS});
    const std::optional<cv::Mat>& image = decoded.image;
    fuzz::require(image.has_value() == decoded.problem.empty(),
                  "no image comes with its reason, and only then");
    if (!image)
        return 0;
    fuzz::require(image->type() == CV_8UC3 && !image->empty(), "a decoded image is 8-bit BGR");
    fuzz::require(static_cast<std::int64_t>(image->total()) <= READ_PIXELS,
                  "a decoded image is brought down to the size it is read at");
    const scanner::ScanResultPtr result = scanner::scan_frame(*image, {.live = false});
    fuzz::require(result != nullptr, "a scan returns a result");
    return 0;
}
