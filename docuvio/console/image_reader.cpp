#include "docuvio/console/image_reader.h"

#include "docuvio/console/codec_formats.h"
#include "docuvio/platform/environment.h"
#include "docuvio/platform/module.h"
#include "docuvio/platform/paths.h"
#include "docuvio/platform/quiet.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace docuvio::cli {

namespace {

// QImage's 32-bit formats hold 0xAARRGGBB words: B, G, R, A in memory on a little-endian machine,
// which is what OpenCV's BGRA is.
static_assert(std::endian::native == std::endian::little, "QImage::Format_RGB32 is read as BGRA bytes");

void set_up_qt_reader() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt refuses images above its allocation limit (128 MB in Qt 6.4: a 33-megapixel photo). Raise
        // it to the largest image accepted, at 4 bytes a pixel; the pixel count itself is checked
        // from the header before.
        QImageReader::setAllocationLimit(static_cast<int>(MAX_IMAGE_PIXELS * 4 / (1024 * 1024) + 1));
        // Without an application object Qt looks for its format plugins only where it was installed;
        // a deployed program carries them in imageformats/ beside itself.
        QCoreApplication::addLibraryPath(QString::fromStdU16String(platform::executable_dir().u16string()));
    });
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// The Qt format of the bytes, told by their signature, for the formats OpenCV's decoder opened that Qt
// reads as well; empty for anything else.
const char* format_of(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\xFF\xD8\xFF"sv))
        return "jpeg";
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv))
        return "png";
    if (starts_with(bytes, "BM"sv))
        return "bmp";
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv) || starts_with(bytes, "II+\0"sv) ||
        starts_with(bytes, "MM\0+"sv))
        return "tiff";
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF"sv) && starts_with(bytes.subspan(8), "WEBP"sv))
        return "webp";
    // Qt's one reader of P2 to P6: grey maps and pixel maps, plain and raw, and raw bitmaps. Plain
    // bitmaps (P1) go to OpenCV's decoder, which reads them as they are written.
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '2' && bytes[1] <= '6')
        return "ppm";
    return "";
}

// The image as OpenCV holds it: 8-bit BGR, alpha dropped (not blended), as OpenCV's own decoder gives it.
cv::Mat to_bgr(QImage image) {
    cv::Mat bgr;
    if (image.format() == QImage::Format_Grayscale8) {
        const cv::Mat gray(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                           static_cast<size_t>(image.bytesPerLine()));
        cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
        return bgr;
    }
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return bgr;
    const cv::Mat bgra(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                       static_cast<size_t>(image.bytesPerLine()));
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// The decoder of the codecs module beside the program (codecs/opencv_codecs.cpp), loaded with the first
// file that needs it; a module that fails to load is tried again by the next such file.
using CodecDecoder = bool (*)(const std::uint8_t* data, std::size_t size, cv::Mat* image);
CodecDecoder codec_decoder() {
    static const auto decode = reinterpret_cast<CodecDecoder>(platform::module_function(
        platform::executable_dir() / DOCUVIO_CODECS_MODULE, "docuvio_decode_image"));
    return decode;
}

std::optional<cv::Mat> decode_with_qt(std::span<const std::uint8_t> bytes, const char* format,
                                      std::int64_t max_pixels) {
    set_up_qt_reader();
    QImage image;
    {
        const platform::QuietStderr quiet;
        QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, format);
        // The format is known: only its own plugin is loaded, not every plugin asked in turn.
        reader.setAutoDetectImageFormat(false);
        // Photos from phones are stored sideways with an EXIF note on how to turn them.
        reader.setAutoTransform(true);
        // A few hundred bytes can declare a picture of billions of pixels: the size comes from the
        // header, and an image whose header tells none is refused as well.
        const QSize size = reader.size();
        if (size.isEmpty() || std::int64_t(size.width()) * size.height() > max_pixels)
            return std::nullopt;
        if (!reader.read(&image))
            return std::nullopt;
    }
    // A header can understate what its data holds; the limit holds for what was decoded.
    if (std::int64_t(image.width()) * image.height() > max_pixels)
        return std::nullopt;
    try {
        cv::Mat bgr = to_bgr(std::move(image));
        if (bgr.empty())
            return std::nullopt;
        return bgr;
    } catch (const cv::Exception&) {
        return std::nullopt; // a picture within the limit that memory cannot hold: no image either
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<cv::Mat> decode_with_codecs(std::span<const std::uint8_t> bytes, CodecFormat format,
                                          std::int64_t max_pixels) {
    // Refused from the header, before the module and its libraries are even loaded. This matters beyond
    // memory: several of OpenCV's decoders read from a copy of the bytes in a temporary file, which
    // OpenCV leaves behind when its own size check refuses the picture.
    const std::optional<std::uint64_t> pixels = declared_pixels(format, bytes);
    if (!pixels || *pixels > static_cast<std::uint64_t>(std::max<std::int64_t>(max_pixels, 0)))
        return std::nullopt;
    CodecDecoder decode;
    try {
        decode = codec_decoder();
    } catch (const std::exception&) {
        return std::nullopt; // a broken installation without the module opens no such picture
    }
    cv::Mat image;
    {
        const platform::QuietStderr quiet;
        if (!decode(bytes.data(), bytes.size(), &image))
            return std::nullopt;
    }
    if (static_cast<std::int64_t>(image.total()) > max_pixels)
        return std::nullopt;
    return image;
}

// The signature of an image in any format either decoder reads.
bool is_image_signature(std::span<const std::uint8_t> bytes) {
    return *format_of(bytes) || codec_format(bytes);
}

} // namespace

void set_codec_pixel_limit() {
    platform::set_environment("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(MAX_IMAGE_PIXELS));
}

std::optional<cv::Mat> decode_image(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
    if (const char* format = format_of(bytes); *format)
        return decode_with_qt(bytes, format, max_pixels);
    if (const std::optional<CodecFormat> format = codec_format(bytes))
        return decode_with_codecs(bytes, *format, max_pixels);
    return std::nullopt;
}

std::optional<cv::Mat> read_image_file(const std::string& path, std::int64_t max_bytes) {
    // A folder opens as a stream on Linux but reads nothing; ask first so it reads as "no image".
    const std::filesystem::path file = platform::path_from_arg(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    auto read_more = [&](size_t count) {
        const size_t at = bytes.size();
        bytes.resize(at + count);
        in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(count));
        bytes.resize(at + static_cast<size_t>(in.gcount()));
    };
    // The signature first: nothing more is read from a file that is no image (an endless device among
    // them). Then the rest, up to one byte past the limit, to tell a file that is too long.
    read_more(16);
    if (!is_image_signature(bytes))
        return std::nullopt;
    const size_t limit = static_cast<size_t>(std::max<std::int64_t>(max_bytes, 0));
    if (const auto size = std::filesystem::file_size(file, ec); !ec)
        bytes.reserve(static_cast<size_t>(std::min<std::uintmax_t>(size, limit + 1)));
    while (in && bytes.size() <= limit)
        read_more(std::min<size_t>(size_t(1) << 20, limit + 1 - bytes.size()));
    if (in.bad() || bytes.empty() || bytes.size() > limit)
        return std::nullopt;
    return decode_image(bytes);
}

} // namespace docuvio::cli
