#pragma once
// Scripted fake capture devices and a fake clock, for driving cameras without a webcam: devices that
// open or not, deliver other sizes than asked, deliver frames at a rate, fail reads, stall in a read
// or throw. Every device made is logged, so tests can check what was asked of it and that it was
// released.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "docuvio/console/camera_device.h"

namespace docuvio::fakes {

// What one read of a fake device does.
enum class Read {
    Frame, // delivers the next picture
    Fail,  // returns false at once
    Throw, // throws std::runtime_error("fallo del dispositivo")
    Wait,  // blocks until the script holds a further read (a stalled device); fails once closed
};

// A size the fake device can deliver, the rate it delivers it at (in fake seconds) and the rate
// its driver announces.
struct FakeMode {
    int width;
    int height;
    double fps;
    double driver_fps;
};

// The device at one index.
struct FakeDevice {
    std::vector<int> backends{}; // OpenCV back-ends it opens on; empty: every one
    int openings = -1;           // how many openings succeed; -1: any number
    std::vector<FakeMode> modes{{640, 480, 30, 30}};
    // Reads of every device opened on this index, the read made on opening included, take their
    // outcome from `reads` in turn, then `then`.
    std::deque<Read> reads{};
    Read then = Read::Frame;
    std::chrono::microseconds pace{0}; // real time each read takes (keeps free-running readers calm)
    // Frame number n (counted per opened device from 0) at a size; default: uniform grey n % 256.
    // A picture of another size is scaled to the mode's size.
    std::function<cv::Mat(cv::Size, std::int64_t n)> picture{};
};

// One device the camera code made: what it was asked and what was done to it.
struct Attempt {
    int index = -1;
    int backend = -1;
    bool opened = false;
    std::vector<std::pair<int, double>> settings; // set() calls, in order
    int reads = 0;
    int reads_into_used_buffer = 0; // reads given a frame that already held pixels
    int releases = 0;
    bool released_during_read = false;
    bool reading = false; // a read is in progress now

    // The last value set for `property`, or NaN.
    double setting(int property) const;
};

class FakeCameras {
public:
    FakeCameras();
    // Closes the fake (see `close`); devices still held keep their state.
    ~FakeCameras();
    FakeCameras(const FakeCameras&) = delete;
    FakeCameras& operator=(const FakeCameras&) = delete;

    // Puts a device at `index`; indices without one never open.
    void add(int index, FakeDevice device = {});
    // Appends reads to the script of `index`, waking a stalled read.
    void feed(int index, Read read, int count = 1);
    // Ends every stall: reads that wait, now or later, fail instead.
    void close();

    // Devices made by this fake, and the fake clock that their reads advance (by 1 / fps of the
    // delivered mode for each read that delivers or fails; the clock starts at 0).
    camera::CaptureSystem system() const;

    std::vector<Attempt> attempts() const;
    // The attempts that opened.
    std::vector<Attempt> opened() const;
    double now() const;

    struct State; // shared with the devices made, which may outlive the fake

private:
    std::shared_ptr<State> state_;
};

// The cameras of a broken installation: making a device throws what the program throws when its
// capture module cannot be loaded, `MISSING_CAPTURE_MODULE`.
camera::CaptureSystem missing_capture_module();
inline constexpr char MISSING_CAPTURE_MODULE[] =
    "No se pudo cargar el módulo docuvio_capture.so: docuvio_capture.so: cannot open shared object file";

// Expects every device the fake made to have been released exactly once, never under a read.
void expect_each_released_once(const FakeCameras& fake);

// Polls `condition` until it holds or `limit` has passed; true when it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace docuvio::fakes
