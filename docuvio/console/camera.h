#pragma once
// Cameras: measuring a capture device's real frame rate per resolution, opening it in its best mode,
// and keeping its newest frame on a capture thread of its own.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "docuvio/console/camera_device.h"

namespace docuvio::camera {

// One measured mode of one camera: the size the device really delivers, the rate measured by reading
// frames, and the rate its driver announces (0 when it announces none).
struct CameraMode {
    int width;
    int height;
    double fps;
    double driver_fps;

    // "30 fps": the measured rate rounded half to even.
    std::string rate_text() const;
    // "1280x720 · 30 fps".
    std::string label() const;

    bool operator==(const CameraMode&) const = default;
};

// The sizes probed, in this order; the first is also asked for when a camera opens without a mode.
inline constexpr std::array<std::pair<int, int>, 3> CANDIDATE_SIZES{{{1920, 1080}, {1280, 720}, {640, 480}}};

// Asked for while probing, so that the driver offers the fastest rate it has at each size.
inline constexpr double REQUEST_FPS = 240;

// Opens the device at `index` on the first back-end that opens it and delivers a frame once
// configured for MJPG at the given size and rate; null when none does. Every attempt not returned
// is released.
DevicePtr open_camera(int index, int width = 1920, int height = 1080, double fps = REQUEST_FPS,
                      const CaptureSystem& sys = system_capture());

// Measures the camera at each candidate size (about a second per distinct actual size), stopping at
// the first size that does not open. The modes come best first: those within 10 % of the best measured
// rate, largest first (more pixels for the OCR), then the others by rate and size.
std::vector<CameraMode> probe_modes(int index, const CaptureSystem& sys = system_capture());

// The device indices below `max_index` that open, ascending.
std::vector<int> list_cameras(int max_index = 5, const CaptureSystem& sys = system_capture());

// One open camera whose capture thread keeps reading and always offers the newest frame, numbered,
// so that a consumer polling faster than the camera can tell a new frame from one it already has.
// Frames are not queued: a slow consumer skips frames.
class Camera {
public:
    // The newest frame and its sequence number; the image is empty while `seq` is 0.
    struct Frame {
        std::int64_t seq = 0;
        cv::Mat image;
    };

    // Opens the device at `index` in `mode` (or at the first candidate size); throws
    // std::runtime_error "No se pudo abrir la cámara <index>" when it does not open.
    explicit Camera(int index = 0, const std::optional<CameraMode>& mode = std::nullopt,
                    const CaptureSystem& sys = system_capture());
    // Releases the camera (see `release`).
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The sequence number and a copy of the newest frame that the caller owns and may change.
    Frame frame() const;
    // Like `frame`, but the copy is made only when the sequence number differs from `seen`.
    Frame frame_if_new(std::int64_t seen) const;
    // The newest sequence number, without copying anything. The program reads frames through
    // `frame_if_new`; this is for a caller that only waits for frames to arrive (the tests).
    std::int64_t sequence() const;

    // The frame size the device reported when it was opened.
    std::pair<int, int> resolution() const { return size_; }
    // Frames stored per second over the last completed window of at least one second; 0 before.
    double fps() const;
    int index() const { return index_; }

    // Stops the capture thread, waiting for it at most one second. The thread releases the device
    // when it ends, never under a read in progress; a read stalled beyond the wait is left to end
    // on its own. Calling it again only waits for the thread again.
    void release();

private:
    struct Shared;
    static void _loop(std::shared_ptr<Shared> s);

    int index_;
    std::pair<int, int> size_;
    // Lives as long as the capture thread, which may outlive this object when a read stalls.
    std::shared_ptr<Shared> s_;
};

} // namespace docuvio::camera
