#pragma once
// The capture-device seam: what the camera code asks of a video-capture device, and of the clock.
// The real implementation is OpenCV's VideoCapture with the steady clock; tests substitute fakes.
#include <functional>
#include <memory>

#include <opencv2/core/mat.hpp>

namespace docuvio::camera {

// One video-capture device, with the operations of OpenCV's VideoCapture that cameras use.
// Property identifiers and back-end identifiers are OpenCV's (cv::CAP_PROP_*, cv::CAP_*).
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // Opens the device at `index` through `backend`; true when it is open.
    virtual bool open(int index, int backend) = 0;
    // Asks for a property value; false when the driver refuses it.
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    // Reads the next frame into `frame`, possibly into the buffer `frame` already holds.
    virtual bool read(cv::Mat& frame) = 0;
    virtual void release() = 0;
};

using DevicePtr = std::unique_ptr<CaptureDevice>;

// A monotonic clock reading in seconds.
using Clock = std::function<double()>;

// The one clock every camera and window time span is measured on: monotonic, high resolution.
double monotonic_seconds();

// Where cameras come from: a maker of unopened devices and the clock their rates are measured on.
struct CaptureSystem {
    std::function<DevicePtr()> make_device;
    Clock clock;
};

// OpenCV's capture devices and `monotonic_seconds`. The devices come from the capture module beside the
// program, loaded with the first one; making a device throws std::runtime_error when the module cannot
// be loaded. Keeps OpenCV's own warnings (devices that do not open, back-ends that are missing) off
// standard error, which carries the program's status lines.
const CaptureSystem& system_capture();

} // namespace docuvio::camera
