#pragma once
// Image files into images, for the image mode and "Abrir imagen…": the bytes of a file are decoded in
// memory into an 8-bit BGR image, by Qt's image reader (the library the program already loads) for the
// ordinary formats, and by OpenCV's image codecs, in a module loaded on first use, for the others that
// OpenCV's decoder opened (see codec_formats.h).
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace docuvio::cli {

// The largest image accepted, in pixels: well above any camera's photo (a 108-megapixel phone photo
// opens), far below what a few hundred bytes of compressed data can declare.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 150'000'000;

// The largest file read: a picture at the pixel limit stored uncompressed, 3 bytes a pixel, fits.
inline constexpr std::int64_t MAX_FILE_BYTES = std::int64_t(512) << 20;

// The 8-bit BGR image of an encoded JPEG, PNG, BMP, TIFF, WebP or PBM/PGM/PPM file, turned upright as
// its EXIF orientation says, or of a file in one of the formats of `CodecFormat`; absent when the bytes
// hold none of these, are damaged, or declare more than `max_pixels` pixels (refused from the header,
// before anything is decoded), and when the codecs module is missing. The decoders' own warnings never
// reach standard error.
std::optional<cv::Mat> decode_image(std::span<const std::uint8_t> bytes,
                                    std::int64_t max_pixels = MAX_IMAGE_PIXELS);

// The decoded image of a file, or absent when the file cannot be opened or read, is empty, is longer
// than `max_bytes`, or holds no image that `decode_image` accepts. A file that does not begin as an
// image does is not read past its first bytes (an endless device included). The path never reaches a
// decoder, so any file name opens.
std::optional<cv::Mat> read_image_file(const std::string& path, std::int64_t max_bytes = MAX_FILE_BYTES);

// OpenCV's image library checks the size a header declares against a ceiling of its own, read from the
// environment once, when the library is loaded. Sets that ceiling to MAX_IMAGE_PIXELS, a second guard
// behind our own reading of the headers. The process's entry calls it first, while no other thread
// reads the environment.
void set_codec_pixel_limit();

} // namespace docuvio::cli
