#pragma once
// Module-private parts of `camera`, exposed for its tests.
#include <vector>

#include "docuvio/console/camera.h"
#include "docuvio/console/camera_device.h"

namespace docuvio::camera {

// OpenCV back-end identifiers, in the order cameras are opened with them on this system.
std::vector<int> _backends();

// Asks for MJPG (the only format in which USB webcams reach full rate at high resolutions), the size,
// the rate, a driver buffer of one frame (low latency) and autofocus; refusals are ignored.
void _configure(CaptureDevice& cap, int width, int height, double fps);

// Frames per second the device delivers: reads for `warmup` seconds, then counts successful reads
// for `window` seconds and divides by `window`.
double _measure(CaptureDevice& cap, const Clock& clock, double warmup = 0.3, double window = 0.6);

// A device property as an integer, truncated; 0 when the driver reports nothing usable.
int _to_int(double value);

// The modes within 10 % of the best measured rate, largest first (more pixels for the OCR), then the
// others by rate and size; equal modes keep their order.
std::vector<CameraMode> sort_modes(const std::vector<CameraMode>& modes);

} // namespace docuvio::camera

namespace docuvio::camera {

// Runs `step` on an opened device and releases the device when `step` throws, so that an error
// (which reaches the caller) never leaves a camera held open.
template <class Step> auto _release_on_error(CaptureDevice& cap, Step&& step) {
    try {
        return step();
    } catch (...) {
        cap.release();
        throw;
    }
}

} // namespace docuvio::camera
