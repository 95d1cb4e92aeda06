#pragma once
// Image files into images, for the image mode and "Abrir imagen…": the bytes of a file are decoded in
// memory into an 8-bit BGR image, by Qt's image reader (the library the program already loads) for the
// ordinary formats, and by OpenCV's image codecs, in a module loaded on first use, for the others that
// OpenCV's decoder opened (see codec_formats.h). A large picture is read at the size a reading needs,
// brought down while it is decoded where the decoder can (JPEG, PNG), so that neither decoding nor the
// scan after it holds a phone's full-size photo.
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace docuvio::cli {

// The largest image accepted, in pixels: well above any camera's photo (a 108-megapixel phone photo
// opens), far below what a few hundred bytes of compressed data can declare.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 150'000'000;

// The most pixels a picture is read at; a larger one is brought down evenly to this many. A document
// that fills a fraction of a 48-megapixel photo reads from it as it does from the full photo, down to
// a licence barcode a fifth of the photo wide (which needs some 8 megapixels); phones with such
// sensors save photos of this size themselves.
inline constexpr std::int64_t READ_PIXELS = 12'000'000;

// The largest file read: a picture at the pixel limit stored uncompressed, 3 bytes a pixel, fits.
inline constexpr std::int64_t MAX_FILE_BYTES = std::int64_t(512) << 20;

// What a file's bytes and a decoder that holds its whole picture at full size (BMP, TIFF, WebP, PNM,
// and OpenCV's codecs) may take together: a picture that would need more is refused as too large, so
// that reading any picture stays within a gigabyte beside the rest of the program.
inline constexpr std::int64_t DECODE_BUDGET = std::int64_t(640) << 20;

// What decoding gave: the image, or why there is none.
struct Decoded {
    std::optional<cv::Mat> image;
    // Why there is no image, in Spanish for the error line ("no es una imagen reconocida", "imagen
    // demasiado grande: 20000x20000" ...); empty with an image.
    std::string problem;
    // The file is damaged or incomplete and the image holds what could be decoded of it, the rest
    // filled in by the decoder (a JPEG cut short reads grey below the cut).
    bool damaged = false;
};

// How large a picture is accepted and read.
struct ReadLimits {
    std::int64_t max_pixels = MAX_IMAGE_PIXELS;
    std::int64_t read_pixels = READ_PIXELS;
    std::int64_t decode_budget = DECODE_BUDGET;
};

// The 8-bit BGR image of an encoded JPEG, PNG, BMP, TIFF, WebP or PBM/PGM/PPM file, turned upright as
// its EXIF orientation says, or of a file in one of the formats of `CodecFormat`, brought down evenly
// to at most `read_pixels` pixels. No image when the bytes hold none of these, are damaged beyond
// decoding, declare more than `max_pixels` pixels or more than `decode_budget` lets a full-size
// decoder hold (refused from the header, before anything is decoded), when memory runs out, and when
// the codecs module is missing. The decoders' own warnings never reach standard error.
Decoded decode_image(std::span<const std::uint8_t> bytes, const ReadLimits& limits = {});

// The decoded image of a file, or why there is none: the file does not exist, may not be read, is a
// folder, a FIFO, a socket or a device (refused from its kind, without waiting on it), cannot be read,
// is empty, is longer than `max_bytes`, or holds no image that `decode_image` accepts. The file is
// read once, into one buffer of its size, and not past its first bytes when they do not begin an
// image. The path never reaches a decoder, so any file name opens.
Decoded read_image_file(const std::string& path, std::int64_t max_bytes = MAX_FILE_BYTES);

// OpenCV's image library checks the size a header declares against a ceiling of its own, read from the
// environment once, when the library is loaded. Sets that ceiling to MAX_IMAGE_PIXELS, a second guard
// behind our own reading of the headers. The process's entry calls it first, while no other thread
// reads the environment.
void set_codec_pixel_limit();

} // namespace docuvio::cli
