#include "docuvio/console/image_reader.h"

#include "docuvio/console/codec_formats.h"

#include "support/image_files.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace docuvio::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const cv::Mat& img, const char* ext, const std::vector<int>& params = {}) {
    Bytes out;
    EXPECT_TRUE(cv::imencode(ext, img, out, params)) << ext;
    return out;
}

// A blurred noise picture with a line of text: smooth areas, edges and every colour.
cv::Mat colour_picture() {
    cv::Mat img(90, 130, CV_8UC3);
    cv::randu(img, 0, 255);
    cv::GaussianBlur(img, img, {5, 5}, 2);
    cv::putText(img, "P<UTO", {4, 55}, cv::FONT_HERSHEY_SIMPLEX, 1.0, {0, 0, 0}, 2);
    return img;
}

cv::Mat grey(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

// With an alpha channel of every level: OpenCV drops it and keeps the colours as stored.
cv::Mat with_alpha(const cv::Mat& bgr) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x)[3] = static_cast<uchar>(x * 7 + y * 3);
    return bgra;
}

cv::Mat sixteen_bit(const cv::Mat& bgr) {
    cv::Mat wide;
    bgr.convertTo(wide, CV_16U, 257.0);
    return wide + cv::Scalar(100, 37, 200); // low bytes that differ from the high ones
}

double max_difference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    double most = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &most);
    return most;
}

TEST(DecodeImage, GivesTheBgrPixelsOpenCvsDecoderGave) {
    const cv::Mat colour = colour_picture();
    struct Case {
        const char* name;
        Bytes bytes;
        double tolerance; // 16-bit samples: OpenCV keeps the high byte, Qt rounds
    } cases[] = {
        {"png", encode(colour, ".png"), 0},
        {"png grey", encode(grey(colour), ".png"), 0},
        {"png with alpha", encode(with_alpha(colour), ".png"), 0},
        {"png 16-bit", encode(sixteen_bit(colour), ".png"), 1},
        {"jpeg", encode(colour, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 70}), 0},
        {"jpeg grey", encode(grey(colour), ".jpg"), 0},
        {"jpeg progressive", encode(colour, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 0},
        {"bmp", encode(colour, ".bmp"), 0},
        {"bmp grey", encode(grey(colour), ".bmp"), 0},
        {"tiff", encode(colour, ".tiff"), 0},
        {"tiff 16-bit", encode(sixteen_bit(colour), ".tiff"), 1},
        {"tiff with alpha", encode(with_alpha(colour), ".tiff"), 0},
        {"webp", encode(colour, ".webp"), 0},
        {"webp lossless with alpha", encode(with_alpha(colour), ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}), 0},
        {"ppm", encode(colour, ".ppm"), 0},
        {"pgm", encode(grey(colour), ".pgm"), 0},
    };
    for (const auto& c : cases) {
        const std::optional<cv::Mat> img = decode_image(c.bytes).image;
        ASSERT_TRUE(img) << c.name;
        const cv::Mat expected = cv::imdecode(c.bytes, cv::IMREAD_COLOR);
        EXPECT_EQ(img->type(), CV_8UC3) << c.name;
        ASSERT_EQ(img->size(), expected.size()) << c.name;
        EXPECT_LE(max_difference(*img, expected), c.tolerance) << c.name;
    }
}

TEST(DecodeImage, TurnsPhotosAsTheirExifOrientationSays) {
    // Wide, with a dark left half: a turn shows in the size and in where the dark half went.
    cv::Mat photo(40, 64, CV_8UC3, cv::Scalar(230, 230, 230));
    photo(cv::Rect(0, 0, 32, 40)).setTo(cv::Scalar(20, 20, 20));
    const Bytes jpeg = encode(photo, ".jpg");
    const cv::Mat upright = *decode_image(jpeg).image;
    struct Case {
        int orientation;
        int rotation; // cv::RotateFlags, or -1 for none
    } cases[] = {
        {1, -1}, {3, cv::ROTATE_180}, {6, cv::ROTATE_90_CLOCKWISE}, {8, cv::ROTATE_90_COUNTERCLOCKWISE}};
    for (const auto& c : cases) {
        const Bytes tagged = testing::with_exif_orientation(jpeg, c.orientation);
        const std::optional<cv::Mat> img = decode_image(tagged).image;
        ASSERT_TRUE(img) << c.orientation;
        cv::Mat expected;
        if (c.rotation >= 0)
            cv::rotate(upright, expected, c.rotation);
        else
            expected = upright;
        ASSERT_EQ(img->size(), expected.size()) << c.orientation;
        EXPECT_EQ(max_difference(*img, expected), 0) << c.orientation;
        EXPECT_EQ(max_difference(*img, cv::imdecode(tagged, cv::IMREAD_COLOR)), 0) << c.orientation;
    }
}

// `bytes` with the 16-bit big-endian value at `at` replaced, and the same for the 32-bit little-endian
// one: the sizes in a JPEG frame header and a BMP header.
Bytes with_be16(Bytes bytes, size_t at, int v) {
    bytes[at] = static_cast<std::uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(v);
    return bytes;
}
Bytes with_le32(Bytes bytes, size_t at, int v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return bytes;
}

// A JPEG whose frame header declares `width` x `height`: libjpeg decodes what is missing as grey.
Bytes jpeg_declaring(int width, int height) {
    const Bytes jpeg = encode(colour_picture(), ".jpg");
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) // baseline frame header: length, precision, height, width
            return with_be16(with_be16(jpeg, i + 5, height), i + 7, width);
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(DecodeImage, RefusesPicturesAboveThePixelLimitFromTheirHeader) {
    const Bytes bmp = encode(colour_picture(), ".bmp");
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t max_pixels;
        bool opens;
    } cases[] = {
        // 400 megapixels in 1.2 MB: a decoder that believed it would fill 1.2 GB.
        {"png bomb", testing::black_png(20000, 20000), MAX_IMAGE_PIXELS, false},
        {"jpeg bomb", jpeg_declaring(30000, 30000), MAX_IMAGE_PIXELS, false},
        {"bmp bomb", with_le32(with_le32(bmp, 18, 20000), 22, 20000), MAX_IMAGE_PIXELS, false},
        // The limit itself opens; one pixel less refuses.
        {"png at the limit", testing::black_png(300, 200), 60000, true},
        {"png above the limit", testing::black_png(300, 200), 59999, false},
        {"jpeg at the limit", jpeg_declaring(300, 200), 60000, true},
        {"jpeg above the limit", jpeg_declaring(300, 200), 59999, false},
    };
    for (const auto& c : cases) {
        const std::optional<cv::Mat> img = decode_image(c.bytes, {.max_pixels = c.max_pixels}).image;
        EXPECT_EQ(img.has_value(), c.opens) << c.name;
        if (img) {
            EXPECT_EQ(img->total(), size_t(c.max_pixels)) << c.name;
        }
    }
}

// A smooth picture of 400 x 300 with a dark left third: resampled by any decoder's own way of bringing
// a picture down, it stays close to OpenCV's area averaging, and a turn shows in where the dark part went.
cv::Mat large_picture() {
    cv::Mat img(300, 400, CV_8UC3);
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x)
            img.at<cv::Vec3b>(y, x) =
                x < 133 ? cv::Vec3b(30, 40, 50)
                        : cv::Vec3b(uchar(120 + x / 4), uchar(80 + y / 3), uchar(200 - y / 4));
    return img;
}

double mean_difference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar m = cv::mean(d);
    return (m[0] + m[1] + m[2]) / 3;
}

TEST(DecodeImage, BringsPicturesAboveTheReadSizeDownEvenly) {
    const cv::Mat picture = large_picture();
    const Bytes jpeg = encode(picture, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 95});
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t read_pixels;
        cv::Size size; // as read: within read_pixels, the sides in the picture's proportions
        int rotation = -1;
    } cases[] = {
        // JPEG at an eighth's step of libjpeg's scaled decoding, and between steps.
        {"jpeg by half", jpeg, 30000, {200, 150}},
        {"jpeg between steps", jpeg, 50000, {258, 193}},
        {"jpeg turned by its exif note",
         testing::with_exif_orientation(jpeg, 6),
         30000,
         {150, 200},
         cv::ROTATE_90_CLOCKWISE},
        {"png", encode(picture, ".png"), 30000, {200, 150}},
        {"bmp", encode(picture, ".bmp"), 30000, {200, 150}},
        {"tiff", encode(picture, ".tiff"), 30000, {200, 150}},
        {"webp", encode(picture, ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}), 30000, {200, 150}},
        {"ppm", encode(picture, ".ppm"), 30000, {200, 150}},
        {"jpeg 2000 (OpenCV's codecs)", encode(picture, ".jp2"), 30000, {200, 150}},
        {"within the read size", jpeg, 120000, {400, 300}},
    };
    for (const auto& c : cases) {
        const Decoded d = decode_image(c.bytes, {.read_pixels = c.read_pixels});
        ASSERT_TRUE(d.image) << c.name << ": " << d.problem;
        EXPECT_FALSE(d.damaged) << c.name;
        ASSERT_EQ(d.image->size(), c.size) << c.name;
        cv::Mat expected;
        cv::resize(picture, expected, c.rotation < 0 ? c.size : cv::Size(c.size.height, c.size.width), 0, 0,
                   cv::INTER_AREA);
        if (c.rotation >= 0)
            cv::rotate(expected, expected, c.rotation);
        EXPECT_LT(mean_difference(*d.image, expected), 4.0) << c.name;
    }
}

// Formats decoded whole before they are brought down are held to the decode budget beside their
// file's bytes; JPEG and PNG, brought down while they are decoded, are not.
TEST(DecodeImage, PicturesDecodedWholeAreHeldToTheBudget) {
    const cv::Mat picture = large_picture(); // 120,000 pixels: 480 KB at 4 bytes a pixel
    struct Case {
        const char* name;
        Bytes bytes;
        bool opens_within_600_kb; // the file's bytes and the whole picture
    } cases[] = {
        {"bmp", encode(picture, ".bmp"), false}, // 360 KB of file
        {"tiff", encode(picture, ".tiff", {cv::IMWRITE_TIFF_COMPRESSION, 5}), true},
        {"jpeg", encode(picture, ".jpg"), true},
        {"png", encode(picture, ".png"), true},
    };
    for (const auto& c : cases) {
        const Decoded d = decode_image(c.bytes, {.read_pixels = 30000, .decode_budget = 600 << 10});
        EXPECT_EQ(d.image.has_value(), c.opens_within_600_kb) << c.name << ": " << d.problem;
        if (!d.image) {
            EXPECT_EQ(d.problem, "imagen demasiado grande: 400x300") << c.name;
        }
        EXPECT_TRUE(decode_image(c.bytes, {.read_pixels = 30000, .decode_budget = 2 << 20}).image) << c.name;
    }
}

TEST(DecodeImage, DamagedFilesAreReadAsFarAsTheyDecodeAndSaidToBe) {
    const cv::Mat picture = large_picture();
    const Bytes jpeg = encode(picture, ".jpg"), bmp = encode(picture, ".bmp"), png = encode(picture, ".png");
    auto cut = [](const Bytes& b) {
        return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
    };
    Bytes scrambled = jpeg; // a run of the entropy-coded data zeroed: libjpeg decodes on, warning
    std::fill(scrambled.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2),
              scrambled.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2 + 40), 0);
    struct Case {
        const char* name;
        Bytes bytes;
        bool opens, damaged;
    } cases[] = {
        {"jpeg", jpeg, true, false},
        {"jpeg cut short", cut(jpeg), true, true},
        {"jpeg with corrupt data", scrambled, true, true},
        {"jpeg cut short, brought down as it is decoded", cut(jpeg), true, true},
        {"bmp", bmp, true, false},
        {"bmp cut short", cut(bmp), true, true},
        {"png cut short", cut(png), false, false},
    };
    for (const auto& c : cases) {
        const bool brought_down = std::string_view(c.name).ends_with("decoded");
        const Decoded d = decode_image(c.bytes, {.read_pixels = brought_down ? 30000 : READ_PIXELS});
        EXPECT_EQ(d.image.has_value(), c.opens) << c.name;
        EXPECT_EQ(d.damaged, c.damaged) << c.name;
        EXPECT_EQ(d.problem, c.opens ? "" : "imagen dañada o incompleta") << c.name;
    }
}

// --- The formats that only OpenCV's codecs read ---

// Where `magic` first stands in `bytes`.
size_t find(const Bytes& bytes, std::string_view magic) {
    const auto found = std::search(bytes.begin(), bytes.end(), magic.begin(), magic.end(),
                                   [](std::uint8_t b, char m) { return b == static_cast<std::uint8_t>(m); });
    EXPECT_NE(found, bytes.end()) << "no " << magic;
    return size_t(found - bytes.begin());
}

// `bytes` with the 32-bit big-endian values of the picture's size replaced, where `magic` begins the
// fields that hold them: the width at `width_at` past it, the height at `height_at`.
Bytes with_be32_size(Bytes bytes, std::string_view magic, size_t width_at, size_t height_at, int width,
                     int height) {
    const size_t at = find(bytes, magic);
    for (int i = 0; i < 4; ++i) {
        bytes[at + width_at + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        bytes[at + height_at + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    return bytes;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The pixels (width times height) that the header of `bytes` declares.
std::optional<std::uint64_t> declared_pixels(CodecFormat format, const Bytes& bytes) {
    const std::optional<DeclaredSize> size = declared_size(format, bytes);
    return size ? std::optional<std::uint64_t>(size->width * size->height) : std::nullopt;
}

struct CodecCase {
    std::string name;
    Bytes bytes;
};

std::vector<testing::NamedFile> codec_files() { return testing::codec_files(colour_picture()); }

TEST(DecodeImage, OpensWhatOnlyOpenCvsCodecsReadWithTheirPixels) {
    for (const auto& c : codec_files()) {
        const cv::Mat expected = cv::imdecode(c.bytes, cv::IMREAD_COLOR);
        ASSERT_FALSE(expected.empty()) << c.name << ": OpenCV's decoder opens it";
        const auto pixels = static_cast<std::int64_t>(expected.total());
        const std::optional<CodecFormat> format = codec_format(c.bytes);
        ASSERT_TRUE(format) << c.name;
        EXPECT_EQ(declared_pixels(*format, c.bytes), std::optional<std::uint64_t>(pixels)) << c.name;

        const std::optional<cv::Mat> img = decode_image(c.bytes).image;
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(img->type(), CV_8UC3) << c.name;
        ASSERT_EQ(img->size(), expected.size()) << c.name;
        EXPECT_EQ(max_difference(*img, expected), 0) << c.name;
        EXPECT_TRUE(decode_image(c.bytes, {.max_pixels = pixels}).image) << c.name << ": at the limit";
        EXPECT_FALSE(decode_image(c.bytes, {.max_pixels = pixels - 1}).image)
            << c.name << ": one pixel above it";
    }
}

TEST(DecodeImage, RefusesCodecPicturesAboveThePixelLimitFromTheirHeader) {
    // Each declares 20000 x 20000 pixels in a few kilobytes: 400 megapixels, 1.2 GB decoded.
    const int side = 20000;
    const cv::Mat colour = colour_picture();
    cv::Mat floats;
    colour.convertTo(floats, CV_32F);
    const Bytes few(4096, 0x55);
    auto header = [&](std::string_view head) {
        Bytes b = text(head);
        b.insert(b.end(), few.begin(), few.end());
        return b;
    };
    Bytes exr = encode(floats, ".exr");
    const std::string_view window("dataWindow\0box2i\0\x10\0\0\0", 21);
    const size_t at = find(exr, window);
    for (int i = 0; i < 4; ++i) // the corners 0,0 and 19999,19999, little-endian
        for (int b = 0; b < 4; ++b)
            exr[at + window.size() + 4 * i + b] =
                static_cast<std::uint8_t>((i < 2 ? 0 : side - 1) >> (8 * b));
    const CodecCase cases[] = {
        {"jp2", with_be32_size(encode(colour, ".jp2"), "\xFF\x4F\xFF\x51", 8, 12, side, side)},
        {"openexr", exr},
        {"radiance hdr", header("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 20000 +X 20000\n")},
        {"pfm", header("PF\n20000 20000\n-1.000000\n")},
        {"pam", header("P7\nWIDTH 20000\nHEIGHT 20000\nDEPTH 3\nMAXVAL 255\nENDHDR\n")},
        {"sun raster", with_be32_size(encode(colour, ".ras"), "\x59\xA6\x6A\x95", 4, 8, side, side)},
        {"plain pbm", header("P1\n# a comment\n20000 20000\n")},
        {"nitf", testing::nitf_grey(side, side, few, false)},
    };
    for (const auto& c : cases) {
        const std::optional<CodecFormat> format = codec_format(c.bytes);
        ASSERT_TRUE(format) << c.name;
        EXPECT_EQ(declared_pixels(*format, c.bytes), std::uint64_t(side) * side) << c.name;
        const Decoded d = decode_image(c.bytes);
        EXPECT_FALSE(d.image) << c.name;
        EXPECT_EQ(d.problem, "imagen demasiado grande: 20000x20000") << c.name;
    }
    // Sides of 2^32 are held below it: their product stays above every limit instead of wrapping to 0.
    const Bytes huge = header("PF\n4294967296 4294967296\n-1.0\n");
    EXPECT_GT(declared_pixels(CodecFormat::Pfm, huge).value_or(0), std::uint64_t(1) << 62);
    EXPECT_EQ(decode_image(huge).problem, "imagen demasiado grande: 4294967295x4294967295");
}

TEST(DecodeImage, CodecHeadersCutShortAreReadNoFurtherThanTheyGo) {
    // Every beginning of every file, each a buffer of its own (for the address sanitizer): its header
    // declares nothing, or no more than the whole file (a number cut short reads smaller, as it does for
    // OpenCV's readers).
    for (const auto& c : codec_files()) {
        const CodecFormat format = *codec_format(c.bytes);
        const std::uint64_t whole = *declared_pixels(format, c.bytes);
        for (size_t size = 0; size < std::min<size_t>(c.bytes.size(), 1024); ++size) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_LE(declared_pixels(format, cut).value_or(0), whole) << c.name << " cut at " << size;
        }
    }
}

TEST(DecodeImage, CodecHeadersThatDeclareNoUsableSizeAreRefused) {
    const Bytes jp2 = encode(colour_picture(), ".jp2");
    Bytes five_components = jp2;
    five_components[find(jp2, "\xFF\x4F\xFF\x51") + 41] = 5; // Csiz, after 40 bytes of sizes
    Bytes no_images = testing::nitf_grey(4, 4, Bytes(16, 0), false);
    std::memcpy(&no_images[360], "000", 3); // the number of images
    const CodecCase cases[] = {
        {"pam of five samples a pixel", text("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 5\nMAXVAL 255\nENDHDR\n")},
        {"pam without a height", text("P7\nWIDTH 4\nDEPTH 3\nMAXVAL 255\nENDHDR\n")},
        {"pam of zero width", text("P7\nWIDTH 0\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR\n")},
        {"radiance of another orientation", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+X 20 -Y 20\n")},
        {"pfm of negative height", text("PF\n20 -20\n-1.0\n")},
        {"jp2 of five components", five_components},
        {"jp2 without its codestream", Bytes(jp2.begin(), jp2.begin() + 12 + 20)},
        {"nitf without images", no_images},
    };
    for (const auto& c : cases) {
        const std::optional<CodecFormat> format = codec_format(c.bytes);
        ASSERT_TRUE(format) << c.name;
        EXPECT_FALSE(declared_pixels(*format, c.bytes)) << c.name;
        EXPECT_FALSE(decode_image(c.bytes).image) << c.name;
    }
}

TEST(DecodeImage, DicomGivesNoImageUnderAnySignature) {
    // GDCM, OpenCV's decoder of DICOM, stops the process on an assertion when a file is damaged: here
    // by stray bytes after the pixel data. OpenCV looks for DICOM's mark, past a preamble of 128 free
    // bytes, before it looks for the signature of JPEG 2000 (or OpenEXR, NITF): a preamble holding the
    // first 128 bytes of a JP2 file, its picture's size included, would take the file there.
    const cv::Mat g = grey(colour_picture());
    const Bytes jp2 = encode(colour_picture(), ".jp2");
    for (const bool implicit_vr : {false, true}) {
        Bytes damaged = testing::dicom_grey(g.rows, g.cols, Bytes(g.datastart, g.dataend), implicit_vr);
        const Bytes stray = text("@A@A@@@@@@");
        damaged.insert(damaged.end(), stray.begin(), stray.end());
        Bytes as_jp2 = damaged;
        std::copy(jp2.begin(), jp2.begin() + 128, as_jp2.begin());
        ASSERT_TRUE(declared_pixels(CodecFormat::Jpeg2000, as_jp2)) << "a JP2 header, as far as it goes";
        for (const Bytes& file : {damaged, as_jp2}) {
            EXPECT_FALSE(codec_format(file)) << implicit_vr;
            EXPECT_FALSE(decode_image(file).image) << implicit_vr;
        }
    }
}

// What reaches the process's standard error (the descriptor itself, as libpng and libtiff write to it)
// while `run` runs, followed by one line of the program's own written after it.
std::string standard_error_of(const std::function<void()>& run) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    run();
    std::fputs("own line\n", stderr);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text(4096, '\0');
    text.resize(::pread(::fileno(capture), text.data(), text.size(), 0));
    std::fclose(capture);
    return text;
}

// A PNG whose chunk at `chunk` (counting the signature's 8 bytes) has a broken checksum.
Bytes with_bad_crc(Bytes png, size_t chunk) {
    const size_t length =
        size_t(png[chunk]) << 24 | size_t(png[chunk + 1]) << 16 | png[chunk + 2] << 8 | png[chunk + 3];
    png[chunk + 8 + length] ^= 0xFF;
    return png;
}

// `png` with a text chunk after its header chunk, under a wrong checksum.
Bytes with_bad_text_chunk(Bytes png) {
    const Bytes text = {0, 0, 0, 5, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 'd', 0x12, 0x34, 0x56, 0x78};
    png.insert(png.begin() + 33, text.begin(), text.end()); // 8 signature + 25 IHDR
    return png;
}

TEST(DecodeImage, DecodersChatterNeverReachesStandardError) {
    const cv::Mat colour = colour_picture();
    const Bytes png = encode(colour, ".png");
    const Bytes jpeg = encode(colour, ".jpg");
    const Bytes tiff = encode(colour, ".tiff");
    const Bytes ras = encode(colour, ".ras");
    Bytes broken_tiff = tiff;
    for (size_t i = 16; i < broken_tiff.size() * 3 / 4; i += 13)
        broken_tiff[i] ^= 0x55;
    struct Case {
        const char* name;
        Bytes bytes;
        bool opens;
    } cases[] = {
        {"png text chunk with a bad checksum (libpng warns)", with_bad_text_chunk(png), true},
        {"png header with a bad checksum (libpng fails)", with_bad_crc(png, 8), false},
        {"jpeg cut short (libjpeg warns)", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), true},
        {"tiff cut short (libtiff fails)", Bytes(tiff.begin(), tiff.begin() + tiff.size() / 2), false},
        {"tiff scrambled (libtiff fails)", broken_tiff, false},
        {"jpeg 2000 codestream (OpenJPEG warns)", testing::jpeg2000_codestream(encode(colour, ".jp2")), true},
        {"sun raster cut short (OpenCV fails)", Bytes(ras.begin(), ras.begin() + ras.size() / 2), false},
    };
    for (const auto& c : cases) {
        std::optional<cv::Mat> img;
        const std::string err = standard_error_of([&] { img = decode_image(c.bytes).image; });
        EXPECT_EQ(img.has_value(), c.opens) << c.name;
        EXPECT_EQ(err, "own line\n") << c.name;
    }
}

TEST(ReadImageFile, ReadsNoFurtherThanTheByteLimit) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("docuvio_image_reader_" + std::to_string(::getpid()) + ".png");
    const Bytes png = encode(colour_picture(), ".png");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const auto size = static_cast<std::int64_t>(png.size());
    struct Case {
        const char* name;
        std::string path;
        std::int64_t max_bytes;
        const char* problem; // "" when it opens
    } cases[] = {
        {"at the limit", file.string(), size, ""},
        {"one byte over", file.string(), size - 1, "archivo demasiado grande: "},
        {"an endless device", "/dev/zero", 4096, "es un dispositivo, no un archivo"},
    };
    for (const auto& c : cases) {
        const Decoded d = read_image_file(c.path, c.max_bytes);
        EXPECT_EQ(d.image.has_value(), !*c.problem) << c.name;
        EXPECT_EQ(d.problem.rfind(c.problem, 0), 0u) << c.name << ": " << d.problem;
    }
    std::filesystem::remove(file);
}

} // namespace
} // namespace docuvio::cli
