#pragma once
// Runs the console camera loop on fake cameras, with files standing in for standard output and
// standard error, for the loop's tests with scripted scans and with the real engine.
#include "docuvio/console/console_loop.h"
#include "support/fake_capture.h"
#include "support/streams.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace docuvio::cli {

// A camera that measures at 30 fps in 1280 x 720 (29 frames a fake second: 18 counted in the window)
// and then keeps delivering, calmly.
inline fakes::FakeDevice webcam() {
    return {.modes = {{1280, 720, 29, 30}}, .pace = std::chrono::milliseconds(2)};
}

using fakes::expect_each_released_once;
using fakes::on_file;
using fakes::Streams;

struct Outcome {
    int code = -1;
    std::string out; // the field lines
    std::string err; // everything else
};

inline Outcome run_loop(const fakes::FakeCameras& fake, int index, const ScanFn& scan,
                        const Streams& streams = {}) {
    Outcome o;
    o.code = _console_loop(index, fake.system(), scan, streams.out, streams.err);
    std::fflush(streams.out);
    std::fflush(streams.err);
    o.out = on_file(streams.out);
    o.err = on_file(streams.err);
    return o;
}

} // namespace docuvio::cli
