// The camera back-end, built as a module of its own (docuvio_capture) that the program loads the first
// time a camera is opened: OpenCV's video library brings GStreamer, FFmpeg and the image codecs with
// it, hundreds of libraries that the modes without a camera never need to map.
#include "docuvio/console/camera_device.h"
#include "docuvio/platform/module.h"

#include <cstdlib>
#include <mutex>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

namespace {

using docuvio::camera::CaptureDevice;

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

// A new, unopened capture device; the caller owns it.
DOCUVIO_MODULE_EXPORT CaptureDevice* docuvio_new_capture_device() { return new OpenCvDevice; }
