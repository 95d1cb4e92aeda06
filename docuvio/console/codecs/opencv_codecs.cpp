// The decoder of the image formats that only OpenCV's image codecs read (JPEG 2000, OpenEXR, Radiance
// HDR, PFM, PAM, Sun raster, plain PBM, NITF), built as a module of its own (docuvio_codecs) that the
// program loads the first time it opens such a file: OpenCV's image library brings GDAL, GDCM, OpenEXR
// and some 200 other libraries with it, which the ordinary formats, read by Qt, never need.
#include "docuvio/platform/module.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
// A file without a name that lives in memory only, readable by its /proc path while it is open.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("docuvio_image", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Writes the `size` bytes at `data`; false when the file could not be made or did not take them.
    bool fill(const std::uint8_t* data, std::size_t size) {
        for (std::size_t written = 0; fd_ >= 0 && written < size;) {
            const ssize_t n = ::write(fd_, data + written, size - written);
            if (n <= 0)
                return false;
            written += static_cast<std::size_t>(n);
        }
        return fd_ >= 0;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};
#endif

// Most of OpenCV's decoders of these formats (OpenEXR, Radiance, PFM, Sun raster, NITF) read
// only from a file: handed bytes, OpenCV writes them to a file in the temporary folder and removes it
// afterwards, though not when its own size check refuses the picture. The program stores nothing, a
// copy of an identity document least of all: on Linux the bytes go into a file that lives in memory
// only, which OpenCV opens by its path. Elsewhere OpenCV's own way stays.
cv::Mat decode(const std::uint8_t* data, std::size_t size) {
#if defined(__linux__)
    if (MemoryFile file; file.fill(data, size))
        return cv::imread(file.path(), cv::IMREAD_COLOR);
#endif
    const cv::Mat bytes(1, static_cast<int>(size), CV_8U, const_cast<std::uint8_t*>(data));
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

} // namespace

// Decodes the `size` bytes at `data` into `image` (8-bit BGR); false when they hold no picture that
// OpenCV's decoders read. Never throws: OpenCV's errors, a refusal by its own size limit included, are
// a picture that does not open.
DOCUVIO_MODULE_EXPORT bool docuvio_decode_image(const std::uint8_t* data, std::size_t size, cv::Mat* image) {
    if (!data || size == 0 || size > std::size_t(std::numeric_limits<int>::max()) || !image)
        return false;
    try {
        // Asked for colour, OpenCV's decoders give 8-bit BGR, whatever depth and channels the file holds.
        cv::Mat bgr = decode(data, size);
        if (bgr.empty() || bgr.type() != CV_8UC3)
            return false;
        *image = bgr;
        return true;
    } catch (...) {
        return false;
    }
}
