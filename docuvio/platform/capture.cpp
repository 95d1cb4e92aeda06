#include "docuvio/platform/capture.h"

namespace docuvio::platform {

std::vector<CaptureBackend> capture_backends() {
#if defined(_WIN32)
    // DirectShow first: it opens USB webcams fastest and honours MJPG at full rate; Media Foundation
    // serves the devices DirectShow cannot see.
    return {CaptureBackend::DirectShow, CaptureBackend::MediaFoundation, CaptureBackend::Any};
#elif defined(__linux__)
    // Video4Linux alone: the capture library's own choice here is GStreamer, which opens the same
    // /dev/video devices through its v4l2 source and, on first use, writes a plugin registry into the
    // user's cache folder. The program stores nothing.
    return {CaptureBackend::Video4Linux};
#else
    return {CaptureBackend::Any};
#endif
}

} // namespace docuvio::platform
