#include "support/image_files.h"

#include <zlib.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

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

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_le(Bytes& out, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// One data element: its tag, then in the explicit form its value representation and a 16- or 32-bit
// length, in the implicit form a 32-bit length alone. Values of odd length get a padding byte.
void dicom_element(Bytes& out, std::uint16_t group, std::uint16_t element, std::string_view vr, Bytes value,
                   bool implicit_vr, std::uint32_t length = 0) {
    if (value.size() % 2)
        value.push_back(vr == "UI" || vr == "OB" ? 0 : ' ');
    if (!length)
        length = static_cast<std::uint32_t>(value.size());
    put_le(out, group, 2);
    put_le(out, element, 2);
    if (implicit_vr) {
        put_le(out, length, 4);
    } else if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN") {
        put_text(out, vr);
        put_le(out, 0, 2);
        put_le(out, length, 4);
    } else {
        put_text(out, vr);
        put_le(out, length, 2);
    }
    out.insert(out.end(), value.begin(), value.end());
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes us(int v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

} // namespace

std::vector<std::uint8_t> dicom_grey(int rows, int columns, std::span<const std::uint8_t> pixels,
                                     bool implicit_vr) {
    Bytes meta;
    dicom_element(meta, 0x0002, 0x0001, "OB", {0, 1}, false);
    dicom_element(meta, 0x0002, 0x0002, "UI", text("1.2.840.10008.5.1.4.1.1.7"), false);
    dicom_element(meta, 0x0002, 0x0003, "UI", text("1.2.826.0.1.3680043.2.1125.1"), false);
    dicom_element(meta, 0x0002, 0x0010, "UI", text(implicit_vr ? "1.2.840.10008.1.2" : "1.2.840.10008.1.2.1"),
                  false);
    Bytes out(128, 0);
    put_text(out, "DICM");
    Bytes group_length;
    put_le(group_length, static_cast<std::uint32_t>(meta.size()), 4);
    dicom_element(out, 0x0002, 0x0000, "UL", group_length, false);
    out.insert(out.end(), meta.begin(), meta.end());

    const bool i = implicit_vr;
    constexpr std::uint32_t undefined = 0xFFFFFFFF;
    dicom_element(out, 0x0008, 0x0016, "UI", text("1.2.840.10008.5.1.4.1.1.7"), i);
    // Referenced Image Sequence: one item holding one element, both closed by delimiters.
    auto item_tag = [&](std::uint16_t element, std::uint32_t length) { // items and delimiters: no VR
        put_le(out, 0xFFFE, 2);
        put_le(out, element, 2);
        put_le(out, length, 4);
    };
    dicom_element(out, 0x0008, 0x1140, "SQ", {}, i, undefined);
    item_tag(0xE000, undefined);
    dicom_element(out, 0x0008, 0x1150, "UI", text("1.2.840.10008.5.1.4.1.1.7"), i);
    item_tag(0xE00D, 0);
    item_tag(0xE0DD, 0);
    dicom_element(out, 0x0028, 0x0002, "US", us(1), i);
    dicom_element(out, 0x0028, 0x0004, "CS", text("MONOCHROME2"), i);
    dicom_element(out, 0x0028, 0x0010, "US", us(rows), i);
    dicom_element(out, 0x0028, 0x0011, "US", us(columns), i);
    dicom_element(out, 0x0028, 0x0100, "US", us(8), i); // allocated
    dicom_element(out, 0x0028, 0x0101, "US", us(8), i); // stored
    dicom_element(out, 0x0028, 0x0102, "US", us(7), i); // the high bit
    dicom_element(out, 0x0028, 0x0103, "US", us(0), i); // unsigned
    dicom_element(out, 0x7FE0, 0x0010, "OB", Bytes(pixels.begin(), pixels.end()), i);
    return out;
}

std::vector<std::uint8_t> nitf_grey(int rows, int columns, std::span<const std::uint8_t> pixels,
                                    bool version_20) {
    auto number = [](std::size_t v, int width) {
        char s[32];
        std::snprintf(s, sizeof s, "%0*zu", width, v);
        return std::string(s);
    };
    auto blanks = [](std::size_t n) { return std::string(n, ' '); };
    auto join = [](std::initializer_list<std::string> fields) {
        std::string s;
        for (const std::string& f : fields)
            s += f;
        return s;
    };
    // The security fields: 167 characters in both versions, the classification first; 2.0's downgrade
    // field reading 999998 brings the 40 characters of a downgrade event after it.
    const std::string security = version_20 ? "U" + blanks(160) + "999998" + blanks(40) : "U" + blanks(166);
    const auto r = static_cast<std::size_t>(rows), c = static_cast<std::size_t>(columns);

    // Identifiers, date, target, title, security, not encrypted, source; the size; 8-bit integers of
    // grey, visible light, no coordinates, no comments, uncompressed; the one band; one block, its bands
    // one after the other; display and attachment levels, location, magnification, no extensions.
    std::string image =
        join({"IM", "IMAGE     ", "20240101000000", blanks(17 + 80), security, "0", blanks(42)});
    image += join({number(r, 8), number(c, 8), "INT", "MONO    ", "VIS     ", "08", "R", " ", "0", "NC"});
    image += join({"1", "M ", blanks(6), "N", blanks(3), "0"});
    image += join({"0", "B", "0001", "0001", number(std::min<std::size_t>(c, 8192), 4),
                   number(std::min<std::size_t>(r, 8192), 4), "08"});
    image += join({"001", "000", "0000000000", "1.0 ", "00000", "00000"});

    // Version, complexity, system, station, date, title, security, copies, not encrypted, background and
    // originator; the lengths of the file and of this header; one image; no other segments.
    const std::size_t header_length = 404 + (version_20 ? 40 : 0);
    std::string header =
        join({"NITF", version_20 ? "02.00" : "02.10", "03", "BF01", "DOCUVIO   ", "20240101000000",
              blanks(80), security, "00000", "00000", "0", blanks(27 + 18)});
    header += number(header_length + image.size() + pixels.size(), 12) + number(header_length, 6);
    header += join({"001", number(image.size(), 6), number(pixels.size(), 10)});
    header += join({"000", "000", "000", "000", "000", "00000", "00000"});

    Bytes out;
    put_text(out, header);
    put_text(out, image);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<std::uint8_t> jpeg2000_codestream(const std::vector<std::uint8_t>& jp2) {
    for (std::size_t at = 0; at + 8 <= jp2.size();) {
        const std::size_t length = std::size_t(jp2[at]) << 24 | std::size_t(jp2[at + 1]) << 16 |
                                   std::size_t(jp2[at + 2]) << 8 | jp2[at + 3];
        if (std::string_view(reinterpret_cast<const char*>(&jp2[at + 4]), 4) == "jp2c")
            return Bytes(jp2.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         length ? jp2.begin() + static_cast<std::ptrdiff_t>(at + length) : jp2.end());
        if (length < 8)
            break;
        at += length;
    }
    return {};
}

std::vector<NamedFile> codec_files(const cv::Mat& colour) {
    auto encode = [](const cv::Mat& img, const char* ext, const std::vector<int>& params = {}) {
        Bytes out;
        cv::imencode(ext, img, out, params);
        return out;
    };
    cv::Mat grey, bits, floats;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, bits, 128, 255, cv::THRESH_BINARY);
    colour.convertTo(floats, CV_32F);
    const Bytes jp2 = encode(colour, ".jp2");
    const Bytes pixels(grey.datastart, grey.dataend);
    return {
        {"jp2", jp2},
        {"jpeg 2000 codestream", jpeg2000_codestream(jp2)},
        {"openexr", encode(floats, ".exr")},
        {"radiance hdr", encode(floats / 255, ".hdr")}, // OpenCV's decoder scales these by 255
        {"pfm", encode(floats, ".pfm")},
        {"pam", encode(colour, ".pam")},
        {"pam grey", encode(grey, ".pam")},
        {"sun raster", encode(colour, ".ras")},
        {"plain pbm", encode(bits, ".pbm", {cv::IMWRITE_PXM_BINARY, 0})},
        {"nitf 2.1", nitf_grey(grey.rows, grey.cols, pixels, false)},
        {"nitf 2.0 with downgrade events", nitf_grey(grey.rows, grey.cols, pixels, true)},
    };
}

} // namespace docuvio::testing
