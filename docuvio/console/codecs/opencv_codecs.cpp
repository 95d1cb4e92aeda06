// The decoder of the image formats that only OpenCV's image codecs read (JPEG 2000, OpenEXR, Radiance
// HDR, PFM, PAM, Sun raster, plain PBM, DICOM, NITF), built as a module of its own (docuvio_codecs) that
// the program loads the first time it opens such a file: OpenCV's image library brings GDAL, GDCM,
// OpenEXR and some 200 other libraries with it, which the ordinary formats, read by Qt, never need.
#include "docuvio/platform/module.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The decoded picture as the rest of the program takes every picture: 8-bit BGR. OpenCV's decoder gives
// that for every format but DICOM, whose grey levels come at their own depth (often 12 of 16 bits):
// those are spread over the 8-bit range.
cv::Mat to_bgr(cv::Mat image) {
    if (image.empty())
        return image;
    if (image.depth() != CV_8U) {
        cv::Mat eight;
        cv::normalize(image, eight, 0, 255, cv::NORM_MINMAX, CV_8U);
        image = eight;
    }
    cv::Mat bgr;
    switch (image.channels()) {
    case 1:
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
        return bgr;
    case 3:
        return image;
    case 4:
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    default:
        return {};
    }
}

cv::Mat decode(const std::uint8_t* data, std::size_t size) {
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
        cv::Mat bgr = to_bgr(decode(data, size));
        if (bgr.empty())
            return false;
        *image = bgr;
        return true;
    } catch (...) {
        return false;
    }
}
