// find_document runs on the window thread for every preview frame: it must stay well inside a frame's
// time. warp_document runs once per scan.
//
// Each repetition times one call, so the reported median is the median call, which a stall of OpenCV's
// thread pool on a busy machine does not drag up the way it drags up a mean.
#include "docuvio/engine/docdetect.h"

#include "support/card.h"

#include <opencv2/core/utility.hpp>

#include <benchmark/benchmark.h>

namespace {

namespace fx = docuvio::testing;
using docuvio::docdetect::find_document;

const cv::Mat& card_frame() {
    static const cv::Mat frame = fx::jpeg_round_trip(fx::place(fx::td1_back()).frame);
    return frame;
}

void per_call(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(201)->ReportAggregatesOnly(true);
}

void BM_FindDocumentCardFrame(benchmark::State& state) {
    const cv::Mat& frame = card_frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(find_document(frame));
}
BENCHMARK(BM_FindDocumentCardFrame)->Apply(per_call);

// While a scan runs, OpenCV's thread pool is busy with the OCR and find_document runs on one thread.
void BM_FindDocumentCardFrameOneThread(benchmark::State& state) {
    const cv::Mat& frame = card_frame();
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(find_document(frame));
    cv::setNumThreads(threads);
}
BENCHMARK(BM_FindDocumentCardFrameOneThread)->Apply(per_call);

void BM_FindDocumentEmptyDesk(benchmark::State& state) {
    const cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(62, 55, 48));
    for (auto _ : state)
        benchmark::DoNotOptimize(find_document(frame));
}
BENCHMARK(BM_FindDocumentEmptyDesk)->Apply(per_call);

void BM_WarpDocument(benchmark::State& state) {
    const cv::Mat& frame = card_frame();
    const auto quad = find_document(frame);
    if (!quad) {
        state.SkipWithError("no document in the card frame");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(docuvio::docdetect::warp_document(frame, *quad));
}
BENCHMARK(BM_WarpDocument)->Apply(per_call);

} // namespace

BENCHMARK_MAIN();
