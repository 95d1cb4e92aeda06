// The program as a user runs it, model loading included: the start-up alone (--help, which brings up
// every library the program links and nothing else), the self-test, and the image mode on a
// photographed identity card (the back of a TD1 card, tilted in a 1280x720 frame, JPEG quality 70) as a
// JPEG and as a JPEG 2000 file, and two decompression bombs.
// Reports per whole-process run the wall time, the processor time of the process (user + system, all
// its threads) as `cpu_s`, its peak resident memory as `peak_MB`, and as `libs` the number of shared
// libraries it loads, counted once by the dynamic loader's own trace.
//
//   taskset -c 0-3 build/bin/bench_program     a 4-core desk PC: the program's threads see 4 cores
#include "support/card.h"
#include "support/image_files.h"
#include "support/process.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace docuvio;
namespace fs = std::filesystem;

// A file of the benchmark's own in the temporary folder, removed at the end.
std::string temp_file(const std::string& name, const std::vector<uchar>& bytes) {
    const auto p = fs::temp_directory_path() / ("docuvio_bench_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p.string();
}

const cv::Mat& card_photo() {
    static const cv::Mat photo = testing::jpeg_round_trip(testing::place(testing::td1_back()).frame);
    return photo;
}

std::vector<uchar> encoded(const cv::Mat& img, const char* ext) {
    std::vector<uchar> bytes;
    cv::imencode(ext, img, bytes);
    return bytes;
}

const std::string& card_file() {
    static const std::string path = temp_file("card.jpg", encoded(card_photo(), ".jpg"));
    return path;
}

// The same photo in a format that only OpenCV's codecs read: their module and libraries load.
const std::string& card_jp2_file() {
    static const std::string path = temp_file("card.jp2", encoded(card_photo(), ".jp2"));
    return path;
}

// A PNG of 20000 x 20000 pixels in 1.2 MB, which the image mode must refuse from its header.
const std::string& bomb_file() {
    static const std::string path = temp_file("bomb.png", testing::black_png(20000, 20000));
    return path;
}

// A Sun raster header declaring 20000 x 20000 pixels over a few bytes: refused from the header too,
// before OpenCV's codecs are loaded.
const std::string& raster_bomb_file() {
    static const std::string path = [] {
        std::vector<uchar> ras = encoded(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(0)), ".ras");
        for (size_t at : {4, 8}) // width and height, 32-bit big-endian
            for (int i = 0; i < 4; ++i)
                ras[at + i] = static_cast<uchar>(20000 >> (24 - 8 * i));
        return temp_file("bomb.ras", ras);
    }();
    return path;
}

void run(benchmark::State& state, const std::vector<std::string>& args, int expected_code) {
    fakes::ProcessResult r;
    for (auto _ : state) {
        r = fakes::run_program(args);
        if (r.code != expected_code)
            state.SkipWithError(("exit code " + std::to_string(r.code) + ": " + r.err).c_str());
    }
    state.counters["cpu_s"] = r.cpu_seconds;
    state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
    // After the timed run: not part of its time.
    state.counters["libs"] = static_cast<double>(fakes::loaded_libraries(args).size());
}

void BM_Startup(benchmark::State& state) { run(state, {"--help"}, 0); }
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

void BM_Selftest(benchmark::State& state) { run(state, {"--selftest"}, 0); }
BENCHMARK(BM_Selftest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

void BM_ImageCard(benchmark::State& state) { run(state, {"--image", card_file()}, 0); }
BENCHMARK(BM_ImageCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

void BM_ImageCardJp2(benchmark::State& state) { run(state, {"--image", card_jp2_file()}, 0); }
BENCHMARK(BM_ImageCardJp2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

// Refused from their headers: no image, exit code 1.
void BM_ImageBomb(benchmark::State& state) { run(state, {"--image", bomb_file()}, 1); }
BENCHMARK(BM_ImageBomb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

void BM_ImageBombSunRaster(benchmark::State& state) { run(state, {"--image", raster_bomb_file()}, 1); }
BENCHMARK(BM_ImageBombSunRaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& file : {card_file(), card_jp2_file(), bomb_file(), raster_bomb_file()})
        fs::remove(file);
    benchmark::Shutdown();
}
