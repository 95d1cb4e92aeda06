// The program as a user runs it, model loading included: the start-up alone (--help, which brings up
// every library the program links and nothing else), the self-test, and the image mode on a
// photographed identity card (the back of a TD1 card, tilted in a 1280x720 frame, JPEG quality 70), and a
// decompression bomb.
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

const std::string& card_file() {
    static const std::string path = [] {
        const auto p =
            fs::temp_directory_path() / ("docuvio_bench_card_" + std::to_string(::getpid()) + ".jpg");
        cv::imwrite(p.string(), testing::jpeg_round_trip(testing::place(testing::td1_back()).frame));
        return p.string();
    }();
    return path;
}

// A PNG of 20000 x 20000 pixels in 1.2 MB, which the image mode must refuse from its header.
const std::string& bomb_file() {
    static const std::string path = [] {
        const auto p =
            fs::temp_directory_path() / ("docuvio_bench_bomb_" + std::to_string(::getpid()) + ".png");
        const std::vector<std::uint8_t> png = testing::black_png(20000, 20000);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
        return p.string();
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

// Refused from its header: no image, exit code 1.
void BM_ImageBomb(benchmark::State& state) { run(state, {"--image", bomb_file()}, 1); }
BENCHMARK(BM_ImageBomb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    fs::remove(card_file());
    fs::remove(bomb_file());
    benchmark::Shutdown();
}
