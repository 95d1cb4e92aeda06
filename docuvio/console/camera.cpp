#include "docuvio/console/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/videoio.hpp>

#include "docuvio/console/camera_detail.h"
#include "docuvio/platform/capture.h"

namespace docuvio::camera {

std::string CameraMode::rate_text() const {
    // printf rounds an exact half to the even neighbour, as the labels require.
    char text[64];
    std::snprintf(text, sizeof text, "%.0f fps", fps);
    return text;
}

std::string CameraMode::label() const {
    return std::to_string(width) + "x" + std::to_string(height) + " \u00b7 " + rate_text();
}

std::vector<int> _backends() {
    std::vector<int> ids;
    for (auto backend : platform::capture_backends()) {
        switch (backend) {
        case platform::CaptureBackend::DirectShow:
            ids.push_back(cv::CAP_DSHOW);
            break;
        case platform::CaptureBackend::MediaFoundation:
            ids.push_back(cv::CAP_MSMF);
            break;
        case platform::CaptureBackend::Video4Linux:
            ids.push_back(cv::CAP_V4L2);
            break;
        case platform::CaptureBackend::Any:
            ids.push_back(cv::CAP_ANY);
            break;
        }
    }
    return ids;
}

namespace {

// A FourCC code as OpenCV's video library makes it (the first character in the lowest byte), written out
// here: this library only names the video library's constants, it does not link it.
constexpr int fourcc(char a, char b, char c, char d) {
    return (a & 255) | ((b & 255) << 8) | ((c & 255) << 16) | ((d & 255) << 24);
}

} // namespace

void _configure(CaptureDevice& cap, int width, int height, double fps) {
    cap.set(cv::CAP_PROP_FOURCC, fourcc('M', 'J', 'P', 'G'));
    cap.set(cv::CAP_PROP_FRAME_WIDTH, width);
    cap.set(cv::CAP_PROP_FRAME_HEIGHT, height);
    cap.set(cv::CAP_PROP_FPS, fps);
    cap.set(cv::CAP_PROP_BUFFERSIZE, 1);
    cap.set(cv::CAP_PROP_AUTOFOCUS, 1);
}

int _to_int(double value) {
    // A driver may answer NaN or garbage; converting those to int would be undefined.
    if (!std::isfinite(value) || std::abs(value) >= double(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(value);
}

DevicePtr open_camera(int index, int width, int height, double fps, const CaptureSystem& sys) {
    for (int backend : _backends()) {
        DevicePtr cap = sys.make_device();
        const bool ok = _release_on_error(*cap, [&] {
            if (!cap->open(index, backend))
                return false;
            _configure(*cap, width, height, fps);
            // Some back-ends open a device they cannot stream from; only a delivered frame counts.
            cv::Mat first;
            return cap->read(first);
        });
        if (ok)
            return cap;
        cap->release();
    }
    return nullptr;
}

double _measure(CaptureDevice& cap, const Clock& clock, double warmup, double window) {
    // Drivers announce rates they do not deliver, and the first frames after opening come irregularly:
    // count what arrives after a warm-up.
    cv::Mat frame;
    double t = clock();
    while (clock() - t < warmup)
        cap.read(frame);
    t = clock();
    int count = 0;
    while (clock() - t < window)
        if (cap.read(frame))
            ++count;
    return count / window;
}

std::vector<CameraMode> probe_modes(int index, const CaptureSystem& sys) {
    std::vector<CameraMode> modes; // one per actual size, in probe order
    for (const auto& [width, height] : CANDIDATE_SIZES) {
        DevicePtr cap = open_camera(index, width, height, REQUEST_FPS, sys);
        if (!cap)
            break;
        _release_on_error(*cap, [&] {
            const int w = _to_int(cap->get(cv::CAP_PROP_FRAME_WIDTH));
            const int h = _to_int(cap->get(cv::CAP_PROP_FRAME_HEIGHT));
            // A driver answers sizes it lacks with one it has: that size is measured once only.
            if (std::ranges::any_of(modes,
                                    [&](const CameraMode& m) { return m.width == w && m.height == h; }))
                return;
            const double measured = _measure(*cap, sys.clock);
            const double driver = cap->get(cv::CAP_PROP_FPS);
            modes.push_back({w, h, measured, std::isfinite(driver) && driver > 0 ? driver : 0.0});
        });
        cap->release();
    }
    return sort_modes(modes);
}

std::vector<CameraMode> sort_modes(const std::vector<CameraMode>& modes) {
    if (modes.empty())
        return {};
    const double best = std::ranges::max(modes, {}, &CameraMode::fps).fps;
    std::vector<CameraMode> band, rest;
    for (const auto& m : modes)
        (m.fps >= best * 0.9 ? band : rest).push_back(m);
    auto pixels = [](const CameraMode& m) { return std::int64_t(m.width) * m.height; };
    std::ranges::stable_sort(band, std::ranges::greater{}, pixels);
    std::ranges::stable_sort(rest, [&](const CameraMode& a, const CameraMode& b) {
        return a.fps != b.fps ? a.fps > b.fps : pixels(a) > pixels(b);
    });
    band.insert(band.end(), rest.begin(), rest.end());
    return band;
}

std::vector<int> list_cameras(int max_index, const CaptureSystem& sys) {
    std::vector<int> found;
    for (int index = 0; index < max_index; ++index) {
        if (DevicePtr cap = open_camera(index, 640, 480, 30, sys)) {
            found.push_back(index);
            cap->release();
        }
    }
    return found;
}

} // namespace docuvio::camera
