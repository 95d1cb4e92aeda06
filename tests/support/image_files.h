#pragma once
// Image files made byte by byte, for what an encoder will not write: a picture whose header declares
// more pixels than any camera takes, and a photo carrying an EXIF orientation.
#include <cstdint>
#include <vector>

namespace docuvio::testing {

// A valid PNG (8-bit RGB, correct checksums) of a black `width` x `height` picture whose image data
// is a real zlib stream of every row: a decoder that believes the header decodes it all. 20000 x 20000
// takes about 1.2 MB and would decode into 1.2 GB.
std::vector<std::uint8_t> black_png(int width, int height);

// `jpeg` (a JPEG file as an encoder writes it, without EXIF) with an EXIF block whose orientation tag
// is `orientation` (1 upright, 3 half turn, 6 to be turned a quarter clockwise, 8 anticlockwise).
std::vector<std::uint8_t> with_exif_orientation(const std::vector<std::uint8_t>& jpeg, int orientation);

} // namespace docuvio::testing
