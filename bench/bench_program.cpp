// The program as a user runs it, model loading included: the start-up alone (--help, which brings up
// every library the program links and nothing else), the self-test, and the image mode on a
// photographed identity card (the back of a TD1 card, tilted in a 1280x720 frame, JPEG quality 70) as a
// JPEG and as a JPEG 2000 file, two decompression bombs, and big pictures: a 48-megapixel phone photo
// (8000x6000) of a desk with nothing on it and of the same card lying on it, and a JPEG of a few hundred
// bytes whose header declares 12000x12000 pixels.
// Reports per whole-process run the wall time, the processor time of the process (user + system, all
// its threads) as `cpu_s`, its peak resident memory as `peak_MB`, and as `libs` the number of shared
// libraries it loads, counted once by the dynamic loader's own trace.
//
//   taskset -c 0-3 build/bin/bench_program     a 4-core desk PC: the program's threads see 4 cores
#include "support/card.h"
#include "support/image_files.h"
#include "support/process.h"
#include "support/scenes.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace docuvio;
namespace fs = std::filesystem;

fs::path temp_path(const std::string& name) {
    return fs::temp_directory_path() / ("docuvio_bench_" + std::to_string(::getpid()) + "_" + name);
}

// A file of the benchmark's own in the temporary folder, removed at the end.
std::string temp_file(const std::string& name, const std::vector<uchar>& bytes) {
    const auto p = temp_path(name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p.string();
}

const cv::Mat& card_photo() {
    static const cv::Mat photo = testing::jpeg_round_trip(testing::place(testing::td1_back()).frame);
    return photo;
}

std::vector<uchar> encoded(const cv::Mat& img, const char* ext, int jpeg_quality = 95) {
    std::vector<uchar> bytes;
    cv::imencode(ext, img, bytes, {cv::IMWRITE_JPEG_QUALITY, jpeg_quality});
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

// A phone's 48-megapixel photo, as its camera saves it (JPEG quality 90): a wooden desk with nothing on
// it, and the same desk with the card lying on it, filling half the width.
const testing::Shot& phone_shot() {
    static const testing::Shot shot{
        .frame = {8000, 6000}, .width_fraction = 0.5, .surface = testing::Surface::Wood};
    return shot;
}

const std::string& desk_48mp_file() {
    static const std::string path =
        temp_file("desk48.jpg", encoded(testing::empty_shot(phone_shot()), ".jpg", 90));
    return path;
}

const std::string& card_48mp_file() {
    static const std::string path = temp_file(
        "card48.jpg", encoded(testing::photograph(testing::td1_back(), phone_shot()).frame, ".jpg", 90));
    return path;
}

// A JPEG of a few hundred bytes whose frame header declares 12000 x 12000 pixels: a 16 x 16 picture with
// its size rewritten. Under the pixel limit, so it is decoded: one block of data, the rest left grey.
const std::string& jpeg_12000_file() {
    static const std::string path = [] {
        std::vector<uchar> jpg = encoded(cv::Mat(16, 16, CV_8UC3, cv::Scalar(200, 180, 160)), ".jpg", 50);
        for (size_t i = 2; i + 9 < jpg.size(); ++i)
            if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) { // SOF0: length, precision, height, width
                for (size_t at : {i + 5, i + 7}) {
                    jpg[at] = 12000 >> 8;
                    jpg[at + 1] = 12000 & 0xFF;
                }
                break;
            }
        return temp_file("declares12000.jpg", jpg);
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

// Big pictures: read within the memory and time of an ordinary one. Nothing valid on the desk (code 2),
// the card read (code 0), and the small file declaring a huge picture read as the grey it decodes to (2).
void BM_Image48MpDesk(benchmark::State& state) { run(state, {"--image", desk_48mp_file()}, 2); }
BENCHMARK(BM_Image48MpDesk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_Image48MpCard(benchmark::State& state) { run(state, {"--image", card_48mp_file()}, 0); }
BENCHMARK(BM_Image48MpCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_ImageJpegDeclaring12000(benchmark::State& state) { run(state, {"--image", jpeg_12000_file()}, 2); }
BENCHMARK(BM_ImageJpegDeclaring12000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Only the files the selected benchmarks drew.
    for (const char* name :
         {"card.jpg", "card.jp2", "bomb.png", "bomb.ras", "desk48.jpg", "card48.jpg", "declares12000.jpg"})
        fs::remove(temp_path(name));
    benchmark::Shutdown();
}
