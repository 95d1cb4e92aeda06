// The scan of one camera frame with the real OCR models. A live scan starts as soon as the last one
// ends, so its time is how often the reading can change; a scan that is not live (capture-now, an
// opened image) tries every orientation and must still answer within a moment.
//
// Each repetition times one call and the median call is reported; the engine's models are loaded
// before timing starts. Each scan also reports the engine calls it made: `reads` (detection and
// recognition of a whole image or an enlarged zone), `looks` (detection alone, and pieces of lines
// read, to tell which way up the text stands) and `strips` (lines of a zone read again, by the
// recogniser over the zone's alphabet or by the engine's zone readers).
#include "docuvio/engine/docdetect.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_face.h"
#include "docuvio/engine/scanner_ocr_detail.h"

#include "support/card.h"

#include <benchmark/benchmark.h>

namespace {

namespace fx = docuvio::testing;
namespace scanner = docuvio::scanner;

// The real engine, counting its calls by kind.
class CountingEngine : public docuvio::ocr::Engine {
public:
    explicit CountingEngine(scanner::OcrEnginePtr real) : real_(std::move(real)) {}
    int reads = 0, looks = 0, strips = 0;
    docuvio::ocr::ReadResult read(const cv::Mat& image, const docuvio::ocr::ReadOptions& o) override {
        if (o.det)
            ++(o.rec ? reads : looks);
        else
            ++(o.alphabet == docuvio::ocr::Alphabet::Mrz ? strips : looks);
        return real_->read(image, o);
    }
    // Zone lines read by the zone readers count as strips, one per line.
    std::vector<std::vector<docuvio::ocr::ZonePosteriors>>
    read_zone(const std::vector<cv::Mat>& lines) override {
        strips += static_cast<int>(lines.size());
        return real_->read_zone(lines);
    }
    std::vector<std::vector<docuvio::ocr::ZonePosteriors>>
    read_zone_first(const std::vector<cv::Mat>& lines) override {
        strips += static_cast<int>(lines.size());
        return real_->read_zone_first(lines);
    }

private:
    scanner::OcrEnginePtr real_;
};

CountingEngine& engine() {
    static const auto counting = std::make_shared<CountingEngine>(scanner::get_ocr());
    static const scanner::ScopedOcrFactory scope([] { return counting; });
    scanner::get_ocr();
    return *counting;
}

// Times `scan` once per repetition and reports the engine calls of the last one.
template <class Scan> void scans(benchmark::State& state, Scan scan) {
    CountingEngine& counted = engine();
    for (auto _ : state) {
        counted.reads = counted.looks = counted.strips = 0;
        benchmark::DoNotOptimize(scan());
    }
    state.counters["reads"] = counted.reads;
    state.counters["looks"] = counted.looks;
    state.counters["strips"] = counted.strips;
}

const cv::Mat& card_frame() {
    static const cv::Mat frame = fx::jpeg_round_trip(fx::place(fx::td1_back()).frame);
    return frame;
}

// A card front without a zone: its printed fields give no valid reading, so the whole frame is read
// after the card.
const cv::Mat& front_card_frame() {
    static const cv::Mat frame = fx::jpeg_round_trip(fx::place(fx::td1_front()).frame);
    return frame;
}

// The card held upright: the frame turned a quarter, as a card shown the other way round.
const cv::Mat& turned_card_frame() {
    static const cv::Mat frame = fx::jpeg_round_trip(fx::turn(fx::place(fx::td1_back()), 90).frame);
    return frame;
}

const cv::Mat& rectified_card() {
    static const cv::Mat doc = [] {
        const auto quad = docuvio::docdetect::find_document(card_frame());
        return quad ? docuvio::docdetect::warp_document(card_frame(), *quad) : cv::Mat();
    }();
    return doc;
}

void per_call(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
}

bool ready(benchmark::State& state) {
    engine();
    scanner::detect_face(std::nullopt);
    if (rectified_card().empty()) {
        state.SkipWithError("no document in the card frame");
        return false;
    }
    return true;
}

void BM_ScanFrameLiveCard(benchmark::State& state) {
    if (ready(state))
        scans(state, [] { return scanner::scan_frame(card_frame()); });
}
BENCHMARK(BM_ScanFrameLiveCard)->Apply(per_call);

void BM_ScanFrameNotLiveCard(benchmark::State& state) {
    if (ready(state))
        scans(state, [] { return scanner::scan_frame(card_frame(), {.live = false}); });
}
BENCHMARK(BM_ScanFrameNotLiveCard)->Apply(per_call);

void BM_ScanFrameLiveCardFront(benchmark::State& state) {
    if (ready(state))
        scans(state, [] { return scanner::scan_frame(front_card_frame()); });
}
BENCHMARK(BM_ScanFrameLiveCardFront)->Apply(per_call);

void BM_ScanFrameNotLiveCardFront(benchmark::State& state) {
    if (ready(state))
        scans(state, [] { return scanner::scan_frame(front_card_frame(), {.live = false}); });
}
BENCHMARK(BM_ScanFrameNotLiveCardFront)->Apply(per_call);

void BM_ScanFrameLiveTurnedCard(benchmark::State& state) {
    if (ready(state))
        scans(state, [] { return scanner::scan_frame(turned_card_frame()); });
}
BENCHMARK(BM_ScanFrameLiveTurnedCard)->Apply(per_call);

void BM_ScanFrameNotLiveTurnedCard(benchmark::State& state) {
    if (ready(state))
        scans(state, [] { return scanner::scan_frame(turned_card_frame(), {.live = false}); });
}
BENCHMARK(BM_ScanFrameNotLiveTurnedCard)->Apply(per_call);

// Where a live scan's time goes: one engine pass over the rectified card, and the barcode and face
// steps around it.
void BM_RunOcrRectifiedCard(benchmark::State& state) {
    if (!ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(scanner::_run_ocr(rectified_card()));
}
BENCHMARK(BM_RunOcrRectifiedCard)->Apply(per_call);

void BM_DetectFaceRectifiedCard(benchmark::State& state) {
    if (!ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(scanner::detect_face(rectified_card()));
}
BENCHMARK(BM_DetectFaceRectifiedCard)->Apply(per_call);

void BM_ScanImageRectifiedCardNoFace(benchmark::State& state) {
    if (!ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(scanner::scan_image(rectified_card(), {.want_face = false}));
}
BENCHMARK(BM_ScanImageRectifiedCardNoFace)->Apply(per_call);

} // namespace

BENCHMARK_MAIN();
