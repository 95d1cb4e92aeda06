#include "docuvio/console/codec_formats.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace docuvio::cli {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Pixels = std::optional<DeclaredSize>;

bool starts_with(Bytes bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// The C locale's blanks, which OpenCV's readers skip with isspace.
bool blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Unsigned big- and little-endian numbers at `at`; absent past the end.
std::optional<std::uint64_t> number(Bytes bytes, std::size_t at, int size, bool big_endian) {
    if (at > bytes.size() || bytes.size() - at < std::size_t(size))
        return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= std::uint64_t(bytes[at + i]) << (8 * (big_endian ? size - 1 - i : i));
    return v;
}
std::optional<std::uint64_t> be(Bytes b, std::size_t at, int size) { return number(b, at, size, true); }
std::optional<std::uint64_t> le(Bytes b, std::size_t at, int size) { return number(b, at, size, false); }

// Width and height, each side held below 2^32 so that their product cannot overflow (any side that
// long is far past every limit anyway); absent when a side is not positive.
Pixels area(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return std::nullopt;
    constexpr std::int64_t side = (std::int64_t(1) << 32) - 1;
    return DeclaredSize{std::uint64_t(std::min(width, side)), std::uint64_t(std::min(height, side))};
}

// Decimal digits after blanks and an optional sign at the start of `text`, as sscanf's %d and atoi
// read them, taken off `text`; held within +-2^40. Absent when no digit comes.
std::optional<std::int64_t> take_integer(std::string_view& text) {
    std::size_t i = 0;
    while (i < text.size() && blank(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), std::int64_t(1) << 40);
    text.remove_prefix(i);
    return negative ? -v : v;
}

std::optional<std::int64_t> leading_integer(std::string_view text) { return take_integer(text); }

std::string_view text_of(Bytes bytes, std::size_t from = 0, std::size_t count = std::string_view::npos) {
    from = std::min(from, bytes.size());
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + from,
                            std::min(count, bytes.size() - from));
}

// A JPEG 2000 codestream's image size (SIZ marker segment, right after the start of the codestream).
Pixels codestream_pixels(Bytes bytes, std::size_t at) {
    const auto components = be(bytes, at + 40, 2); // the last field read: the others lie before it
    if (!starts_with(bytes, "\xFF\x4F\xFF\x51", at) || !components || *components > 4)
        return std::nullopt;
    auto field = [&](std::size_t offset) { return std::int64_t(*be(bytes, at + offset, 4)); };
    return area(field(8) - field(16), field(12) - field(20)); // Xsiz - XOsiz, Ysiz - YOsiz
}

// A JP2 file is a list of boxes (length, type, contents); the picture is the codestream of the first
// "jp2c" box.
Pixels jpeg2000_pixels(Bytes bytes) {
    if (starts_with(bytes, "\xFF\x4F\xFF\x51"))
        return codestream_pixels(bytes, 0);
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t length = *be(bytes, at, 4);
        std::size_t header = 8;
        if (length == 1) { // the length follows the type, in 64 bits
            const auto wide = be(bytes, at + 8, 8);
            if (!wide)
                return std::nullopt;
            length = *wide;
            header = 16;
        }
        if (starts_with(bytes, "jp2c", at + 4))
            return codestream_pixels(bytes, at + header);
        if (length < header || length > bytes.size() - at) // 0 (up to the end) included: no codestream
            return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// An OpenEXR header is a list of attributes (name, type, size, value) ending with an empty name; the
// picture's pixels are those of its data window, a box of inclusive integer corners.
Pixels exr_pixels(Bytes bytes) {
    for (std::size_t at = 8; at < bytes.size();) {
        const std::string_view rest = text_of(bytes, at);
        const std::size_t name_end = rest.find('\0');
        if (name_end == 0 || name_end == rest.npos)
            return std::nullopt; // the header ended without a data window
        const std::size_t type_end = rest.find('\0', name_end + 1);
        if (type_end == rest.npos)
            return std::nullopt;
        const auto size = le(bytes, at + type_end + 1, 4);
        const std::size_t value = at + type_end + 5;
        if (!size || *size > bytes.size())
            return std::nullopt;
        const std::string_view name = rest.substr(0, name_end);
        const std::string_view type = rest.substr(name_end + 1, type_end - name_end - 1);
        if (name == "dataWindow" && type == "box2i" && *size == 16 && value + 16 <= bytes.size()) {
            auto corner = [&](int i) {
                return std::int64_t(static_cast<std::int32_t>(*le(bytes, value + 4 * i, 4)));
            };
            return area(corner(2) - corner(0) + 1, corner(3) - corner(1) + 1);
        }
        at = value + *size;
    }
    return std::nullopt;
}

// The lines of a text header, each without its line feed.
class Lines {
public:
    explicit Lines(Bytes bytes, std::size_t from = 0) : text_(text_of(bytes, from)) {}
    std::optional<std::string_view> next() {
        if (at_ >= text_.size())
            return std::nullopt;
        const std::size_t end = std::min(text_.find('\n', at_), text_.size());
        const std::string_view line = text_.substr(at_, end - at_);
        at_ = end + 1;
        return line;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Radiance: a line of its own, header lines up to an empty one, then "-Y <height> +X <width>", the one
// layout OpenCV's reader takes (blanks between the parts, as sscanf matches them).
Pixels hdr_pixels(Bytes bytes) {
    Lines lines(bytes);
    lines.next();
    for (auto line = lines.next();; line = lines.next()) {
        if (!line)
            return std::nullopt;
        if (line->empty())
            break;
    }
    const auto resolution = lines.next();
    if (!resolution)
        return std::nullopt;
    std::string_view s = *resolution;
    if (!s.starts_with("-Y"))
        return std::nullopt;
    s.remove_prefix(2);
    const auto height = take_integer(s);
    s = trim(s);
    if (!height || !s.starts_with("+X"))
        return std::nullopt;
    s.remove_prefix(2);
    const auto width = take_integer(s);
    return width ? area(*width, *height) : std::nullopt;
}

// PFM: "PF" or "Pf" and a line feed, then the width and the height, each ended by one blank.
Pixels pfm_pixels(Bytes bytes) {
    if (bytes.size() < 3 || bytes[2] != '\n')
        return std::nullopt;
    std::size_t at = 3;
    auto token = [&] {
        const std::size_t from = at;
        while (at < bytes.size() && !blank(bytes[at]))
            ++at;
        const std::string_view t = text_of(bytes, from, at - from);
        ++at;
        return leading_integer(t).value_or(0);
    };
    const std::int64_t width = token();
    const std::int64_t height = token();
    return area(width, height);
}

// PAM: "P7", then lines of a field name and its value up to "ENDHDR"; comments begin with '#'.
Pixels pam_pixels(Bytes bytes) {
    std::optional<std::int64_t> width, height, depth;
    Lines lines(bytes, 3);
    for (auto line = lines.next(); line; line = lines.next()) {
        const std::string_view l = trim(*line);
        if (l.empty() || l.front() == '#')
            continue;
        if (l == "ENDHDR") {
            if (!width || !height || !depth || *depth < 1 || *depth > 4)
                return std::nullopt;
            return area(*width, *height);
        }
        const std::size_t gap = std::min(l.size(), l.find_first_of(" \t\r\v\f"));
        const std::string_view name = l.substr(0, gap), value = trim(l.substr(gap));
        // strtol with base 0, as OpenCV's reader: "0x" begins a hexadecimal number, "0" an octal one.
        const std::int64_t v = std::strtoll(std::string(value).c_str(), nullptr, 0);
        if (name == "WIDTH")
            width = v;
        else if (name == "HEIGHT")
            height = v;
        else if (name == "DEPTH")
            depth = v;
    }
    return std::nullopt;
}

// Sun raster: a header of 32-bit big-endian words, the width and the height second and third.
Pixels sun_raster_pixels(Bytes bytes) {
    const auto width = be(bytes, 4, 4), height = be(bytes, 8, 4);
    if (!width || !height)
        return std::nullopt;
    return area(static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height));
}

// Plain PBM: "P1", then the width and the height as decimal numbers between blanks and comments.
Pixels plain_pbm_pixels(Bytes bytes) {
    std::size_t at = 2;
    auto number = [&]() -> std::optional<std::int64_t> {
        while (at < bytes.size() && (blank(bytes[at]) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r')
                    ++at;
            else
                ++at;
        }
        const std::size_t from = at;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9')
            ++at;
        return leading_integer(text_of(bytes, from, at - from));
    };
    const auto width = number();
    const auto height = number();
    return width && height ? area(*width, *height) : std::nullopt;
}

// NITF 2.0 and 2.1 (which kept 2.0's layout where it matters here): the file header's length stands at
// a fixed place, and the first image's subheader follows the file header with its rows and columns at
// a fixed place, each as eight digits. In 2.0 a security "downgrade event" field of 40 characters is
// present in either header when its downgrade field reads 999998, and moves what follows.
Pixels nitf_pixels(Bytes bytes) {
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<std::int64_t> {
        if (at > bytes.size() || bytes.size() - at < count)
            return std::nullopt;
        const std::string_view t = trim(text_of(bytes, at, count));
        if (t.empty() || t.find_first_not_of("0123456789") != t.npos)
            return std::nullopt;
        return leading_integer(t);
    };
    const bool v20 = starts_with(bytes, "NITF02.00");
    const std::size_t file_event = v20 && starts_with(bytes, "999998", 280) ? 40 : 0;
    const auto header_length = digits(354 + file_event, 6);
    const auto images = digits(360 + file_event, 3);
    if (!header_length || !images || *images < 1)
        return std::nullopt;
    const std::size_t image = static_cast<std::size_t>(*header_length);
    if (!starts_with(bytes, "IM", image))
        return std::nullopt;
    const std::size_t image_event = v20 && starts_with(bytes, "999998", image + 284) ? 40 : 0;
    const auto rows = digits(image + 333 + image_event, 8), columns = digits(image + 341 + image_event, 8);
    return rows && columns ? area(*columns, *rows) : std::nullopt;
}

} // namespace

std::optional<CodecFormat> codec_format(Bytes bytes) {
    using namespace std::string_view_literals;
    // OpenCV's decoder looks for DICOM's mark after a preamble of 128 free bytes before it looks for
    // the signatures of JPEG 2000, OpenEXR and NITF: a DICOM file whose preamble begins like one of
    // those would reach GDCM all the same.
    if (starts_with(bytes, "DICM"sv, 128))
        return std::nullopt;
    if (starts_with(bytes, "\0\0\0\x0CjP  \r\n\x87\n"sv) || starts_with(bytes, "\xFF\x4F\xFF\x51"sv))
        return CodecFormat::Jpeg2000;
    if (starts_with(bytes, "\x76\x2F\x31\x01"sv))
        return CodecFormat::OpenExr;
    if (starts_with(bytes, "#?RGBE"sv) || starts_with(bytes, "#?RADIANCE"sv))
        return CodecFormat::RadianceHdr;
    if (starts_with(bytes, "\x59\xA6\x6A\x95"sv))
        return CodecFormat::SunRaster;
    if (bytes.size() >= 3 && bytes[0] == 'P' && blank(bytes[2])) {
        if (bytes[1] == 'F' || bytes[1] == 'f')
            return CodecFormat::Pfm;
        if (bytes[1] == '7')
            return CodecFormat::Pam;
        if (bytes[1] == '1')
            return CodecFormat::PlainPbm;
    }
    if (starts_with(bytes, "NITF"sv))
        return CodecFormat::Nitf;
    return std::nullopt;
}

std::optional<DeclaredSize> declared_size(CodecFormat format, Bytes bytes) {
    switch (format) {
    case CodecFormat::Jpeg2000:
        return jpeg2000_pixels(bytes);
    case CodecFormat::OpenExr:
        return exr_pixels(bytes);
    case CodecFormat::RadianceHdr:
        return hdr_pixels(bytes);
    case CodecFormat::Pfm:
        return pfm_pixels(bytes);
    case CodecFormat::Pam:
        return pam_pixels(bytes);
    case CodecFormat::SunRaster:
        return sun_raster_pixels(bytes);
    case CodecFormat::PlainPbm:
        return plain_pbm_pixels(bytes);
    case CodecFormat::Nitf:
        return nitf_pixels(bytes);
    }
    return std::nullopt;
}

} // namespace docuvio::cli
