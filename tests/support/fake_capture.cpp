/*
 * Plays back a script of camera behaviour. Each device that system() makes adds an Attempt to a
 * shared log and keeps its position there; open(), set(), read() and release() record what was
 * asked, and read() draws its outcome from the script of the FakeDevice at that index. The script,
 * the log and the fake clock sit in one State under one mutex, so a test thread can feed and
 * inspect while capture threads read. The device at an index has to be added before it is fed or
 * can be opened.
 */
#include "support/fake_capture.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace docuvio::fakes {

double Attempt::setting(int property) const {
    // Searched from the back, so the last of several calls wins: a width of 1280 followed by 640
    // gives 640.
    for (auto it = settings.rbegin(); it != settings.rend(); ++it)
        if (it->first == property)
            return it->second;
    return std::numeric_limits<double>::quiet_NaN();
}

// The mutex guards every other member. The log only grows, so a position in it identifies a device
// for good, but a reference into it may dangle once the lock has been let go.
struct FakeCameras::State {
    mutable std::mutex m;
    std::condition_variable fed;
    std::map<int, FakeDevice> devices;
    std::vector<Attempt> attempts;
    double now = 0;
    bool closed = false;
};

namespace {

class Device final : public camera::CaptureDevice {
public:
    explicit Device(std::shared_ptr<FakeCameras::State> s) : s_(std::move(s)) {
        // Reading the size and appending happen under one lock, so devices made at the same moment
        // on two threads still get different positions.
        std::lock_guard guard(s_->m);
        id_ = int(s_->attempts.size());
        s_->attempts.emplace_back();
    }

    bool open(int index, int backend) override {
        std::lock_guard guard(s_->m);
        Attempt& a = s_->attempts[id_];
        a.index = index;
        a.backend = backend;
        auto it = s_->devices.find(index);
        if (it == s_->devices.end())
            return false;
        FakeDevice& d = it->second;
        const bool on_backend =
            d.backends.empty() || std::ranges::find(d.backends, backend) != d.backends.end();
        // With openings at 1 the first call succeeds and lowers it to 0, and the next is refused.
        // A negative count is never lowered, so it never runs out.
        a.opened = on_backend && d.openings != 0;
        if (a.opened && d.openings > 0)
            --d.openings;
        return a.opened;
    }

    bool set(int property, double value) override {
        std::lock_guard guard(s_->m);
        s_->attempts[id_].settings.emplace_back(property, value);
        return true;
    }

    double get(int property) const override {
        std::lock_guard guard(s_->m);
        const Attempt& a = s_->attempts[id_];
        // A device that did not open may have no entry in the table, and mode() would then throw
        // from at().
        if (!a.opened)
            return 0;
        const FakeMode m = mode();
        switch (property) {
        case cv::CAP_PROP_FRAME_WIDTH:
            return m.width;
        case cv::CAP_PROP_FRAME_HEIGHT:
            return m.height;
        case cv::CAP_PROP_FPS:
            return m.driver_fps;
        default: {
            const double v = a.setting(property);
            return std::isnan(v) ? 0 : v;
        }
        }
    }

    bool read(cv::Mat& out) override {
        std::unique_lock guard(s_->m);
        Attempt& a = s_->attempts[id_];
        if (!a.opened)
            return false;
        // Set before next(), which gives up the lock while it waits, so a release() from another
        // thread during a stall is noticed.
        a.reading = true;
        ++a.reads;
        if (!out.empty())
            ++a.reads_into_used_buffer;
        const Read r = next(guard);
        const FakeMode m = mode();
        const FakeDevice& d = device();
        // A throwing read leaves the clock alone. At 30 fps a delivered or failed read adds 1/30
        // of a second, whatever real time it took.
        if (r == Read::Frame || r == Read::Fail)
            s_->now += 1.0 / m.fps;
        // Copied while the lock is held, because add() may replace the device once it is released.
        const auto pace = d.pace;
        const auto picture = d.picture;
        const std::int64_t n = r == Read::Frame ? frames_++ : -1;
        // Sleeping and drawing run unlocked, so other threads can go on using the fake and the
        // picture function may call it without deadlock.
        guard.unlock();

        std::this_thread::sleep_for(pace);
        if (r == Read::Frame) {
            const cv::Size size(m.width, m.height);
            cv::Mat image =
                picture ? picture(size, n) : cv::Mat(size, CV_8UC3, cv::Scalar::all(double(n % 256)));
            if (image.size() != size)
                cv::resize(image, image, size);
            image.copyTo(out); // into the caller's buffer when it fits, as OpenCV does
        }
        std::lock_guard again(s_->m);
        // Looked up again: a device made meanwhile may have reallocated the log and left `a`
        // dangling. The flag is cleared before the throw below, so a later release() does not
        // count as one during a read.
        s_->attempts[id_].reading = false;
        if (r == Read::Throw)
            throw std::runtime_error("fallo del dispositivo");
        return r == Read::Frame;
    }

    void release() override {
        std::lock_guard guard(s_->m);
        Attempt& a = s_->attempts[id_];
        ++a.releases;
        if (a.reading)
            a.released_during_read = true;
    }

private:
    const FakeDevice& device() const { return s_->devices.at(s_->attempts[id_].index); }

    // The mode a driver would pick for the size last asked: the largest that fits, else the smallest.
    FakeMode mode() const {
        const Attempt& a = s_->attempts[id_];
        const auto& modes = device().modes;
        // A side never set is NaN, and comparisons with NaN are false, so it limits nothing. Given
        // 640x480 and 1280x720, asking for 1000x1000 picks 640x480; asking for 320x240 fits
        // neither and falls back to the smallest. The list of modes must not be empty.
        const double w = a.setting(cv::CAP_PROP_FRAME_WIDTH), h = a.setting(cv::CAP_PROP_FRAME_HEIGHT);
        auto area = [](const FakeMode& m) { return m.width * m.height; };
        const FakeMode* best = nullptr;
        for (const auto& m : modes)
            if (!(m.width > w) && !(m.height > h) && (!best || area(m) > area(*best)))
                best = &m;
        if (std::isnan(w) && std::isnan(h))
            best = &modes.front();
        return best ? *best : std::ranges::min(modes, {}, area);
    }

    Read next(std::unique_lock<std::mutex>& guard) {
        // This reference survives the wait below, since map nodes stay put and add() assigns in
        // place.
        auto& d = s_->devices.at(s_->attempts[id_].index);
        bool stalled = false; // a scripted Wait holds until a further read is in the script
        for (;;) {
            if (s_->closed)
                return Read::Fail;
            if (!d.reads.empty()) {
                const Read r = d.reads.front();
                d.reads.pop_front();
                if (r != Read::Wait)
                    return r;
                stalled = true;
                continue;
            }
            // With the script holding one Wait and `then` set to Frame, the Wait is taken, `then`
            // is skipped and the read blocks until feed() supplies an outcome. The loop checks
            // everything again after each wake, as another reader may have taken that outcome
            // first.
            if (!stalled && d.then != Read::Wait)
                return d.then;
            s_->fed.wait(guard);
        }
    }

    std::shared_ptr<FakeCameras::State> s_;
    int id_ = -1;
    std::int64_t frames_ = 0;
};

} // namespace

FakeCameras::FakeCameras() : state_(std::make_shared<State>()) {}

// Wakes stalled reads so their threads can finish; their devices keep State alive through their
// own pointers.
FakeCameras::~FakeCameras() { close(); }

void FakeCameras::close() {
    {
        std::lock_guard guard(state_->m);
        state_->closed = true;
    }
    state_->fed.notify_all();
}

void FakeCameras::add(int index, FakeDevice device) {
    std::lock_guard guard(state_->m);
    state_->devices[index] = std::move(device);
}

void FakeCameras::feed(int index, Read read, int count) {
    {
        std::lock_guard guard(state_->m);
        auto& reads = state_->devices.at(index).reads;
        reads.insert(reads.end(), count, read);
    }
    state_->fed.notify_all();
}

camera::CaptureSystem FakeCameras::system() const {
    // The lambdas hold the state and not `this`, so the system may outlive the FakeCameras object.
    auto s = state_;
    return {[s] { return camera::DevicePtr(std::make_unique<Device>(s)); },
            [s] {
                std::lock_guard guard(s->m);
                return s->now;
            }};
}

std::vector<Attempt> FakeCameras::attempts() const {
    std::lock_guard guard(state_->m);
    return state_->attempts;
}

std::vector<Attempt> FakeCameras::opened() const {
    std::vector<Attempt> out;
    for (auto& a : attempts())
        if (a.opened)
            out.push_back(a);
    return out;
}

double FakeCameras::now() const {
    std::lock_guard guard(state_->m);
    return state_->now;
}

camera::CaptureSystem missing_capture_module() {
    return {[]() -> camera::DevicePtr { throw std::runtime_error(MISSING_CAPTURE_MODULE); },
            [] { return 0.0; }};
}

void expect_each_released_once(const FakeCameras& fake) {
    // Attempts that failed to open count too: each needs its one release.
    for (const auto& a : fake.attempts()) {
        EXPECT_EQ(a.releases, 1) << "device at index " << a.index << ", back-end " << a.backend;
        EXPECT_FALSE(a.released_during_read);
    }
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace docuvio::fakes
