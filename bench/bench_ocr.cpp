// The OCR engine's costs: creation, detection and recognition of the self-test page, full reads of a
// synthetic card frame (with the process's peak memory, and the pages that reads of changing sizes
// fault in), its detection alone and its lines' recognition alone (on one thread and on four: how a
// read of lines of many widths uses the cores), and each net alone on one thread.
//
//   build/bin/bench_ocr                                  # everything
//   build/bin/bench_ocr --benchmark_filter=ReadCardFrame # alone, for the peak memory of a card read
//   taskset -c 0-3 build/bin/bench_ocr --benchmark_filter='CardFrameLines|DetectCardFrame'
//   DOCUVIO_BENCH_BLOBS=DIR taskset -c 3 build/bin/bench_ocr --benchmark_filter=OneThread
//       # the nets per core; DIR receives their input tensors (det_WxH.f32, rec_W.f32: raw float32,
//       # 1x3xHxW), so that another runtime can be timed on the very same input
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/layers.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/platform/paths.h"

#include "support/card_frame.h"
#include "support/selftest_image.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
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

// The recogniser alone on the lines of the card frame, on as many of OpenCV's threads as the argument
// says: how well a read of many lines of different widths uses the cores.
void BM_RecognizeCardFrameLines(benchmark::State& state) {
    const cv::Mat frame = fixtures::card_frame().image;
    std::vector<cv::Mat> lines;
    for (const auto& q : engine().detect(frame))
        lines.push_back(ocr::crop_region(frame, q));
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    engine().recognize(lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine().recognize(lines));
    cv::setNumThreads(threads);
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_RecognizeCardFrameLines)->Arg(1)->Arg(4)->Apply(timed);

void BM_DetectCardFrame(benchmark::State& state) {
    const cv::Mat frame = fixtures::card_frame().image;
    engine().detect(frame);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine().detect(frame));
}
BENCHMARK(BM_DetectCardFrame)->Apply(timed);

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The frame upright and turned a quarter in turn, as a scan tries orientations and a live camera sees
// documents of changing sizes: every read has other tensor sizes than the one before. Reports the pages
// each read faults in afresh once both have been read before.
void BM_ReadCardFrameUprightAndTurned(benchmark::State& state) {
    const cv::Mat frame = fixtures::card_frame().image;
    cv::Mat turned;
    cv::rotate(frame, turned, cv::ROTATE_90_CLOCKWISE);
    engine().read(frame, {});
    engine().read(turned, {});
    const long faults = minor_faults();
    bool upright = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine().read(upright ? frame : turned, {}));
        upright = !upright;
    }
    state.counters["faults_per_read"] =
        static_cast<double>(minor_faults() - faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadCardFrameUprightAndTurned)->Apply(timed);

// ------------------------------------------------------------------------------------------------
// Each net alone on one thread, on the input the engine gives it for the card frame: the detector on
// the whole frame, the recogniser on its widest line (the machine-readable zone's).

cv::dnn::Net load_model(const char* name) {
    ocr::register_layers();
    return cv::dnn::readNetFromONNX((platform::executable_dir() / name).string());
}

void write_blob(const cv::Mat& blob, const std::string& name) {
    const char* dir = std::getenv("DOCUVIO_BENCH_BLOBS");
    if (!dir)
        return;
    std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.ptr<float>()),
               static_cast<std::streamsize>(blob.total() * 4));
}

void one_thread(benchmark::State& state, const char* model, const cv::Mat& blob) {
    cv::dnn::Net net = load_model(model);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    net.setInput(blob);
    net.forward();
    for (auto _ : state) {
        net.setInput(blob);
        benchmark::DoNotOptimize(net.forward());
    }
    cv::setNumThreads(threads);
    state.counters["width"] = blob.size[3];
}

void BM_DetectorNetOneThread(benchmark::State& state) {
    const ocr::Config config = ocr::load_config(config_file());
    const cv::Mat blob = ocr::det_input_blob(fixtures::card_frame().image, config.det_limit_side);
    write_blob(blob, "det_" + std::to_string(blob.size[3]) + "x" + std::to_string(blob.size[2]) + ".f32");
    one_thread(state, "ppocr_det.onnx", blob);
}
BENCHMARK(BM_DetectorNetOneThread)->Apply(timed);

void BM_RecognizerNetOneThread(benchmark::State& state) {
    const ocr::Config config = ocr::load_config(config_file());
    const cv::Mat frame = fixtures::card_frame().image;
    cv::Mat widest;
    for (const auto& q : engine().detect(frame)) {
        const cv::Mat line = ocr::crop_region(frame, q);
        if (widest.empty() || line.cols * widest.rows > widest.cols * line.rows)
            widest = line;
    }
    const int width =
        ocr::rec_input_width(widest.size(), config.rec_height, config.rec_min_width, config.rec_max_width);
    const cv::Mat blob = ocr::rec_input_blob({widest}, config.rec_height, width);
    write_blob(blob, "rec_" + std::to_string(width) + ".f32");
    one_thread(state, "ppocr_rec.onnx", blob);
}
BENCHMARK(BM_RecognizerNetOneThread)->Apply(timed);

} // namespace

BENCHMARK_MAIN();
