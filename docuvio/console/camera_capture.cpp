#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <opencv2/videoio.hpp>

#include "docuvio/console/camera.h"
#include "docuvio/console/camera_detail.h"

namespace docuvio::camera {

// Everything the capture thread touches. Shared with the thread, so that a thread stalled in a read
// still has its device and frame slot when the camera object is long gone.
struct Camera::Shared {
    int index;
    DevicePtr cap; // used by the capture thread alone once it runs
    Clock clock;

    mutable std::mutex lock; // guards `frame` and `seq`, and nothing else
    cv::Mat frame;
    std::int64_t seq = 0;

    std::atomic<double> fps{0.0};
    std::atomic<bool> running{true};

    std::mutex end_lock;
    std::condition_variable end_cv;
    bool ended = false;
};

namespace {

void report(int index, const std::string& what) {
    // One write per line, so that it does not interleave with the lines of other threads.
    const std::string line =
        "Error de la cámara " + std::to_string(index) + ": " + what + ". La captura se ha detenido.\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

} // namespace

Camera::Camera(int index, const std::optional<CameraMode>& mode, const CaptureSystem& sys) : index_(index) {
    const auto [width, height] = mode ? std::pair{mode->width, mode->height} : CANDIDATE_SIZES[0];
    const double rate = mode && mode->driver_fps > 0 ? mode->driver_fps : REQUEST_FPS;
    DevicePtr cap = open_camera(index, width, height, rate, sys);
    if (!cap)
        throw std::runtime_error("No se pudo abrir la cámara " + std::to_string(index));
    CaptureDevice& device = *cap;
    _release_on_error(device, [&] {
        size_ = {_to_int(device.get(cv::CAP_PROP_FRAME_WIDTH)),
                 _to_int(device.get(cv::CAP_PROP_FRAME_HEIGHT))};
        s_ = std::make_shared<Shared>();
        s_->index = index;
        s_->cap = std::move(cap);
        s_->clock = sys.clock;
        // Detached: a capture thread must never keep the process alive, nor its stalled read hold up
        // whoever drops the camera.
        std::thread(&Camera::_loop, s_).detach();
    });
}

Camera::~Camera() {
    if (s_)
        release();
}

void Camera::_loop(std::shared_ptr<Shared> s) {
    std::exception_ptr error;
    try {
        double t0 = s->clock();
        std::int64_t n = 0;
        while (s->running.load()) {
            // A fresh buffer every time: the device may write into the one it is given, and a stored
            // frame is handed out while the next one is being read.
            cv::Mat image;
            if (!s->cap->read(image) || image.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            {
                std::lock_guard guard(s->lock);
                s->frame = std::move(image);
                ++s->seq;
            }
            ++n;
            const double dt = s->clock() - t0;
            if (dt >= 1.0) {
                s->fps.store(n / dt);
                t0 = s->clock();
                n = 0;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        report(s->index, describe(error));
    // The device is released here, after the last read has returned, never from another thread.
    try {
        s->cap->release();
    } catch (...) {
        report(s->index, describe(std::current_exception()));
    }
    {
        std::lock_guard guard(s->end_lock);
        s->ended = true;
    }
    s->end_cv.notify_all();
}

Camera::Frame Camera::frame() const { return frame_if_new(-1); }

Camera::Frame Camera::frame_if_new(std::int64_t seen) const {
    std::lock_guard guard(s_->lock);
    Frame out{s_->seq, {}};
    if (s_->seq != seen && !s_->frame.empty())
        out.image = s_->frame.clone(); // inside the lock: the number and the pixels belong together
    return out;
}

std::int64_t Camera::sequence() const {
    std::lock_guard guard(s_->lock);
    return s_->seq;
}

double Camera::fps() const { return s_->fps.load(); }

void Camera::release() {
    s_->running.store(false);
    std::unique_lock guard(s_->end_lock);
    s_->end_cv.wait_for(guard, std::chrono::seconds(1), [&] { return s_->ended; });
}

} // namespace docuvio::camera
