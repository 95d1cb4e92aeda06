#pragma once
// Image files made byte by byte, for what an encoder will not write: a picture whose header declares
// more pixels than any camera takes, a photo carrying an EXIF orientation, and the formats OpenCV
// decodes through GDCM and GDAL (DICOM, NITF), which it does not write.
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace docuvio::testing {

// A valid PNG (8-bit RGB, correct checksums) of a black `width` x `height` picture whose image data
// is a real zlib stream of every row: a decoder that believes the header decodes it all. 20000 x 20000
// takes about 1.2 MB and would decode into 1.2 GB.
std::vector<std::uint8_t> black_png(int width, int height);

// `jpeg` (a JPEG file as an encoder writes it, without EXIF) with an EXIF block whose orientation tag
// is `orientation` (1 upright, 3 half turn, 6 to be turned a quarter clockwise, 8 anticlockwise).
std::vector<std::uint8_t> with_exif_orientation(const std::vector<std::uint8_t>& jpeg, int orientation);

// A DICOM file (secondary capture) of an 8-bit grey picture of `rows` x `columns` whose pixel data are
// `pixels`. Its data set is in the explicit or the implicit little-endian form, and holds, before the
// picture's size, a sequence of undefined length with an item of undefined length, as real files do.
std::vector<std::uint8_t> dicom_grey(int rows, int columns, std::span<const std::uint8_t> pixels,
                                     bool implicit_vr);

// A NITF file of one uncompressed 8-bit grey picture, in version 2.1, or in version 2.0 with the
// security "downgrade event" fields that 2.0 adds to both of its headers.
std::vector<std::uint8_t> nitf_grey(int rows, int columns, std::span<const std::uint8_t> pixels,
                                    bool version_20);

// The raw JPEG 2000 codestream inside a JP2 file: the contents of its "jp2c" box; empty when it has none.
std::vector<std::uint8_t> jpeg2000_codestream(const std::vector<std::uint8_t>& jp2);

struct NamedFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// `colour` (8-bit BGR) in every format and kind that only OpenCV's codecs read among those the image
// reader takes, as OpenCV's encoder writes it or, where OpenCV writes none (NITF), as the format lays
// it out; floating-point formats hold values that OpenCV's decoder gives back as they were.
std::vector<NamedFile> codec_files(const cv::Mat& colour);

} // namespace docuvio::testing
