#include "docuvio/console/camera_device.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

namespace docuvio::camera {

namespace {

// Probing tries every index and back-end, and OpenCV warns on standard error for each one that
// fails. A level set by the user through OPENCV_LOG_LEVEL is left alone, for diagnosing a driver.
void quiet_opencv_warnings() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("OPENCV_LOG_LEVEL"))
            cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    });
}

class OpenCvDevice final : public CaptureDevice {
public:
    bool open(int index, int backend) override {
        quiet_opencv_warnings();
        return cap_.open(index, backend);
    }
    bool set(int property, double value) override { return cap_.set(property, value); }
    double get(int property) const override { return cap_.get(property); }
    bool read(cv::Mat& frame) override { return cap_.read(frame); }
    void release() override { cap_.release(); }

private:
    cv::VideoCapture cap_;
};

} // namespace

double monotonic_seconds() {
    // steady_clock, not high_resolution_clock: the latter may follow the wall clock, which jumps.
    using seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const CaptureSystem& system_capture() {
    static const CaptureSystem real{[] { return DevicePtr(std::make_unique<OpenCvDevice>()); },
                                    monotonic_seconds};
    return real;
}

} // namespace docuvio::camera
