// The program as a user runs it, model loading included: the self-test, and the image mode on a
// photographed identity card (the back of a TD1 card, tilted in a 1280x720 frame, JPEG quality 70).
// Reports the process's wall time and its peak memory.
//
//   build/bin/bench_program
#include "support/card.h"
#include "support/process.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>

#include <unistd.h>

namespace {

using namespace docuvio;

const std::string& card_file() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("docuvio_bench_card_" + std::to_string(::getpid()) + ".jpg");
        cv::imwrite(p.string(), testing::jpeg_round_trip(testing::place(testing::td1_back()).frame));
        return p.string();
    }();
    return path;
}

void run(benchmark::State& state, const std::vector<std::string>& args, int expected_code) {
    long peak = 0;
    for (auto _ : state) {
        const auto r = fakes::run_program(args);
        if (r.code != expected_code)
            state.SkipWithError(("exit code " + std::to_string(r.code) + ": " + r.err).c_str());
        peak = std::max(peak, r.peak_kb);
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}

void BM_Selftest(benchmark::State& state) { run(state, {"--selftest"}, 0); }
BENCHMARK(BM_Selftest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

void BM_ImageCard(benchmark::State& state) { run(state, {"--image", card_file()}, 0); }
BENCHMARK(BM_ImageCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove(card_file());
    benchmark::Shutdown();
}
