#include "support/image_files.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace docuvio::testing {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png,
          static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// Raw deflate blocks of `size` zero bytes, ending on a full flush: byte-aligned and independent of
// anything before them, so that copies of them follow one another in one stream.
std::vector<std::uint8_t> zero_blocks(size_t size) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<std::uint8_t> in(size, 0), out(deflateBound(&z, static_cast<uLong>(size)) + 64);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != Z_OK || z.avail_in != 0)
        throw std::runtime_error("deflate");
    return out;
}

} // namespace

std::vector<std::uint8_t> black_png(int width, int height) {
    const size_t row = 1 + size_t(width) * 3; // the filter byte, then the pixels
    const int rows_per_copy = 64;
    const std::vector<std::uint8_t> copy = zero_blocks(row * rows_per_copy);
    const std::vector<std::uint8_t> rest = zero_blocks(row * size_t(height % rows_per_copy));

    std::vector<std::uint8_t> idat = {0x78, 0xDA}; // zlib header: deflate, 32 KiB window
    for (int i = 0; i < height / rows_per_copy; ++i)
        idat.insert(idat.end(), copy.begin(), copy.end());
    idat.insert(idat.end(), rest.begin(), rest.end());
    idat.insert(idat.end(), {0x03, 0x00}); // the last block: fixed codes, nothing but its end
    // Adler-32 of zeros: the first sum stays 1, the second adds 1 per byte.
    const std::uint64_t length = row * size_t(height);
    put32(idat, static_cast<std::uint32_t>((length % 65521) << 16 | 1));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filters, not interlaced
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

std::vector<std::uint8_t> with_exif_orientation(const std::vector<std::uint8_t>& jpeg, int orientation) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::invalid_argument("not a JPEG");
    const auto o = static_cast<std::uint8_t>(orientation);
    // SOI, then an APP1 segment of 34 bytes (its length counts itself): "Exif", two zero bytes, and a
    // little-endian TIFF structure whose one directory holds one entry, Orientation (0x0112), a SHORT.
    std::vector<std::uint8_t> out = {
        0xFF, 0xD8, 0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, // markers, length, EXIF header
        'I',  'I',  42,   0,    8, 0,  0,   0,                   // byte order, magic, directory at 8
        1,    0,                                                 // one entry
        0x12, 0x01, 3,    0,    1, 0,  0,   0,   o,   0,   0, 0, // tag, type, count, value
        0,    0,    0,    0,                                     // no next directory
    };
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

} // namespace docuvio::testing
