#pragma once
// The image formats that Qt's image reader does not read and OpenCV's image codecs do: told by their
// signatures as OpenCV tells them, and sized from their headers by our own reading, so that a picture
// too large is refused before any decoder (or the library that holds them) is loaded. DICOM, which
// OpenCV's decoder opens through GDCM, is not among them: GDCM aborts the whole process on a damaged
// file (a few stray bytes after the pixel data are enough), and it holds no identity document.
#include <cstdint>
#include <optional>
#include <span>

namespace docuvio::cli {

enum class CodecFormat {
    Jpeg2000,    // a JP2 file or a raw JPEG 2000 codestream
    OpenExr,     //
    RadianceHdr, //
    Pfm,         // portable float map
    Pam,         // portable arbitrary map
    SunRaster,   //
    PlainPbm,    // P1: Qt's reader refuses the bits written without blanks between them
    Nitf,        // through GDAL
};

// The format whose signature begins `bytes`, or absent for any other bytes.
std::optional<CodecFormat> codec_format(std::span<const std::uint8_t> bytes);

// The width and height that the header of `bytes`, a file in `format`, declares (each side held
// below 2^32); absent when the header declares no size that can be read, or more than four samples a pixel
// (a JPEG 2000 or PAM file can declare thousands, each as large as the picture).
struct DeclaredSize {
    std::uint64_t width = 0, height = 0;
};
std::optional<DeclaredSize> declared_size(CodecFormat format, std::span<const std::uint8_t> bytes);

} // namespace docuvio::cli
