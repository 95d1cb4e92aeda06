// The OCR engine's costs: creation, detection and recognition of the self-test page, and a full read
// of a synthetic card frame, with the process's peak memory.
//
//   build/bin/bench_ocr                                  # everything
//   build/bin/bench_ocr --benchmark_filter=CardFrame     # alone, for the peak memory of a card read
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/platform/paths.h"

#include "support/card_frame.h"
#include "support/selftest_image.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

namespace {

using namespace docuvio;

std::filesystem::path config_file() { return platform::executable_dir() / ocr::kConfigFileName; }

ocr::PpOcrEngine& engine() {
    static const std::unique_ptr<ocr::PpOcrEngine> e = ocr::PpOcrEngine::create(config_file());
    return *e;
}

// Other work on the machine only ever slows a run down: the fastest repetition is the engine's own
// cost, the median what a busy machine gives.
void timed(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

void report_peak_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_EngineCreation(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ocr::PpOcrEngine::create(config_file()));
}
BENCHMARK(BM_EngineCreation)->Apply(timed);

// Creation and the first read of the self-test page, as the first scan of a process sees it.
void BM_EngineCreationAndFirstRead(benchmark::State& state) {
    const cv::Mat page = fixtures::selftest_image();
    for (auto _ : state) {
        auto e = ocr::PpOcrEngine::create(config_file());
        benchmark::DoNotOptimize(e->read(page, {}));
    }
}
BENCHMARK(BM_EngineCreationAndFirstRead)->Apply(timed);

void BM_DetectSelftest(benchmark::State& state) {
    const cv::Mat page = fixtures::selftest_image();
    engine().detect(page);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine().detect(page));
}
BENCHMARK(BM_DetectSelftest)->Apply(timed);

void BM_RecognizeMrzLine(benchmark::State& state) {
    const cv::Mat page = fixtures::selftest_image();
    const std::vector<cv::Mat> line = {page(fixtures::selftest_line_rect(1))};
    engine().recognize(line);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine().recognize(line));
}
BENCHMARK(BM_RecognizeMrzLine)->Apply(timed);

void BM_ReadSelftest(benchmark::State& state) {
    const cv::Mat page = fixtures::selftest_image();
    engine().read(page, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(engine().read(page, {}));
}
BENCHMARK(BM_ReadSelftest)->Apply(timed);

void BM_ReadCardFrame(benchmark::State& state) {
    const cv::Mat frame = fixtures::card_frame().image;
    size_t regions = 0;
    engine().read(frame, {});
    for (auto _ : state) {
        const ocr::ReadResult r = engine().read(frame, {});
        regions = r.boxes ? r.boxes->size() : 0;
    }
    state.counters["regions"] = static_cast<double>(regions);
    report_peak_memory(state);
}
BENCHMARK(BM_ReadCardFrame)->Apply(timed);

} // namespace

BENCHMARK_MAIN();
