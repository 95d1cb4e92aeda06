#pragma once
// Which video-capture back-ends this operating system offers, in the order cameras are tried.
#include <vector>

namespace docuvio::platform {

// Capture back-ends, named independently of the capture library that drives them.
enum class CaptureBackend {
    DirectShow,      // Windows
    MediaFoundation, // Windows
    Video4Linux,     // Linux
    Any,             // the capture library's own choice
};

// The back-ends to try when opening a camera, most preferred first: on Windows DirectShow, Media
// Foundation, then `Any`; on Linux Video4Linux only.
std::vector<CaptureBackend> capture_backends();

} // namespace docuvio::platform
