#include "docuvio/platform/capture.h"

namespace docuvio::platform {

std::vector<CaptureBackend> capture_backends() {
#if defined(_WIN32)
    // DirectShow first: it opens USB webcams fastest and honours MJPG at full rate; Media Foundation
    // serves the devices DirectShow cannot see.
    return {CaptureBackend::DirectShow, CaptureBackend::MediaFoundation, CaptureBackend::Any};
#elif defined(__linux__)
    return {CaptureBackend::Video4Linux, CaptureBackend::Any};
#else
    return {CaptureBackend::Any};
#endif
}

} // namespace docuvio::platform
