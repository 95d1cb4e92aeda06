#include "docuvio/console/camera_device.h"

#include <chrono>

#include "docuvio/platform/module.h"
#include "docuvio/platform/paths.h"

namespace docuvio::camera {

namespace {

// The maker of OpenCV's capture devices, exported by the capture module beside the program
// (capture/opencv_capture.cpp). Loaded with the first device; a module that fails to load is tried
// again by the next caller.
CaptureDevice* new_opencv_device() {
    using NewDevice = CaptureDevice* (*)();
    static const auto make = reinterpret_cast<NewDevice>(platform::module_function(
        platform::executable_dir() / DOCUVIO_CAPTURE_MODULE, "docuvio_new_capture_device"));
    return make();
}

} // namespace

double monotonic_seconds() {
    // steady_clock, not high_resolution_clock: the latter may follow the wall clock, which jumps.
    using seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const CaptureSystem& system_capture() {
    static const CaptureSystem real{[] { return DevicePtr(new_opencv_device()); }, monotonic_seconds};
    return real;
}

} // namespace docuvio::camera
