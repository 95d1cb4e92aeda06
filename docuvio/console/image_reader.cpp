#include "docuvio/console/image_reader.h"

#include "docuvio/console/codec_formats.h"
#include "docuvio/platform/environment.h"
#include "docuvio/platform/files.h"
#include "docuvio/platform/module.h"
#include "docuvio/platform/paths.h"
#include "docuvio/platform/quiet.h"
#include "docuvio/platform/resources.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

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
        // Qt scales and converts large pictures on its global pool, a thread per core, each with the
        // system's default stack (8 MB on Linux): held to the size of OpenCV's pool.
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(std::min(pool->maxThreadCount(), platform::MAX_POOL_THREADS));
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

// The reasons a file gives no image, as the error line gives them.
constexpr const char* NOT_AN_IMAGE = "no es una imagen reconocida";
constexpr const char* UNDECODABLE = "imagen dañada o incompleta";
constexpr const char* NO_MEMORY = "memoria insuficiente";

std::string too_large(std::uint64_t width, std::uint64_t height) {
    return "imagen demasiado grande: " + std::to_string(width) + "x" + std::to_string(height);
}

Decoded refused(std::string problem) {
    Decoded d;
    d.problem = std::move(problem);
    return d;
}

// Whether a decoder that holds a picture of `pixels` at full size, `bytes_per_pixel` each, stays
// within `budget` beside `held` bytes (the file's, and any copy of them the decoder makes).
bool within_budget(std::uint64_t pixels, double bytes_per_pixel, std::size_t held, std::int64_t budget) {
    return static_cast<double>(held) + static_cast<double>(pixels) * bytes_per_pixel <=
           static_cast<double>(budget);
}

// Whether a picture of `pixels` is above the limit.
bool above(std::uint64_t pixels, std::int64_t max_pixels) {
    return pixels > static_cast<std::uint64_t>(std::max<std::int64_t>(max_pixels, 0));
}

// The size a picture of `width` x `height` is read at: its own within `read_pixels`, else brought down
// evenly (each side at least a pixel) to fit.
cv::Size read_size(int width, int height, std::int64_t read_pixels) {
    const double pixels = double(width) * double(height);
    if (pixels <= double(read_pixels))
        return {width, height};
    const double f = std::sqrt(double(std::max<std::int64_t>(read_pixels, 1)) / pixels);
    return {std::max(1, int(width * f)), std::max(1, int(height * f))};
}

// `img` brought down by area averaging to the size it is read at.
cv::Mat at_read_size(cv::Mat img, std::int64_t read_pixels) {
    const cv::Size size = read_size(img.cols, img.rows, read_pixels);
    if (size == img.size())
        return img;
    cv::Mat out;
    cv::resize(img, out, size, 0, 0, cv::INTER_AREA);
    return out;
}

// Notices, while it lives, the warnings that libjpeg gives through Qt on data it cannot decode (a file
// cut short, corrupt entropy-coded data): it decodes such a file all the same, filling in grey. Every
// other message, from any thread, goes where it went. One at a time, inside QuietStderr's scope.
class JpegWarnings {
public:
    JpegWarnings() : previous_(qInstallMessageHandler(&JpegWarnings::handle)) { active_ = this; }
    ~JpegWarnings() {
        active_ = nullptr;
        qInstallMessageHandler(previous_);
    }
    JpegWarnings(const JpegWarnings&) = delete;
    JpegWarnings& operator=(const JpegWarnings&) = delete;
    bool seen() const { return seen_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        JpegWarnings* self = active_;
        if (!self)
            return;
        if (type == QtWarningMsg && context.category &&
            std::string_view(context.category) == "qt.gui.imageio.jpeg")
            self->seen_ = true;
        else if (self->previous_)
            self->previous_(type, context, message);
    }

    static inline std::atomic<JpegWarnings*> active_ = nullptr;
    const QtMessageHandler previous_;
    std::atomic<bool> seen_ = false;
};

// A BMP file shorter than the size its header gives: the rows past the end are missing.
bool bmp_cut_short(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6)
        return false;
    const std::uint32_t declared = std::uint32_t(bytes[2]) | std::uint32_t(bytes[3]) << 8 |
                                   std::uint32_t(bytes[4]) << 16 | std::uint32_t(bytes[5]) << 24;
    return declared > bytes.size();
}

Decoded decode_with_qt(std::span<const std::uint8_t> bytes, const char* format, const ReadLimits& limits) {
    set_up_qt_reader();
    QImage image;
    Decoded out;
    {
        const platform::QuietStderr quiet;
        const JpegWarnings warnings;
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
        if (size.isEmpty())
            return refused(UNDECODABLE);
        const std::uint64_t pixels = std::uint64_t(size.width()) * std::uint64_t(size.height());
        // JPEG and PNG are brought down while they are decoded (libjpeg's scaled decoding, Qt's rows
        // of PNG averaged as they come); the other formats are decoded whole first, 4 bytes a pixel
        // (WebP twice: Qt copies what libwebp decoded).
        const bool scales_while_decoding = reader.supportsOption(QImageIOHandler::ScaledSize);
        const double whole = std::string_view(format) == "webp" ? 8 : 4;
        if (above(pixels, limits.max_pixels) ||
            (!scales_while_decoding && !within_budget(pixels, whole, bytes.size(), limits.decode_budget)))
            return refused(too_large(std::uint64_t(size.width()), std::uint64_t(size.height())));
        // The size before the EXIF turn, as the header gives it; the turn keeps the pixel count.
        const cv::Size target = read_size(size.width(), size.height(), limits.read_pixels);
        if (target != cv::Size(size.width(), size.height()))
            reader.setScaledSize(QSize(target.width, target.height));
        if (!reader.read(&image))
            return refused(UNDECODABLE);
        out.damaged = warnings.seen() || (std::string_view(format) == "bmp" && bmp_cut_short(bytes));
    }
    // A header can understate what its data holds; the limit holds for what was decoded.
    if (above(std::uint64_t(image.width()) * std::uint64_t(image.height()), limits.max_pixels))
        return refused(too_large(std::uint64_t(image.width()), std::uint64_t(image.height())));
    try {
        cv::Mat bgr = to_bgr(std::move(image));
        if (bgr.empty())
            return refused(NO_MEMORY); // a conversion that memory could not hold
        out.image = at_read_size(std::move(bgr), limits.read_pixels);
        return out;
    } catch (const cv::Exception&) {
        return refused(NO_MEMORY); // a picture within the limit that memory cannot hold
    } catch (const std::bad_alloc&) {
        return refused(NO_MEMORY);
    }
}

// What OpenCV's decoders hold while they decode, in bytes a pixel at full size, beside the file's
// bytes (which the module copies once more): the samples as the library decodes them (OpenJPEG's
// 32-bit integers, the floats of Radiance and PFM) and the 8-bit BGR result. Measured on 12-megapixel
// files (19 bytes for JPEG 2000, 15 for Radiance and PFM, 7 for NITF, at most 5 for the others), with a
// margin.
double codec_bytes_per_pixel(CodecFormat format) {
    switch (format) {
    case CodecFormat::Jpeg2000:
        return 24;
    case CodecFormat::OpenExr:
    case CodecFormat::RadianceHdr:
    case CodecFormat::Pfm:
        return 20;
    case CodecFormat::Nitf:
        return 12;
    case CodecFormat::Pam:
    case CodecFormat::SunRaster:
    case CodecFormat::PlainPbm:
        return 8;
    }
    return 24;
}

Decoded decode_with_codecs(std::span<const std::uint8_t> bytes, CodecFormat format,
                           const ReadLimits& limits) {
    // Refused from the header, before the module and its libraries are even loaded. This matters beyond
    // memory: several of OpenCV's decoders read from a copy of the bytes in a temporary file, which
    // OpenCV leaves behind when its own size check refuses the picture.
    const std::optional<DeclaredSize> size = declared_size(format, bytes);
    if (!size)
        return refused(UNDECODABLE);
    const std::uint64_t pixels = size->width * size->height;
    if (above(pixels, limits.max_pixels) ||
        !within_budget(pixels, codec_bytes_per_pixel(format), 2 * bytes.size(), limits.decode_budget))
        return refused(too_large(size->width, size->height));
    CodecDecoder decode;
    try {
        decode = codec_decoder();
    } catch (const std::exception&) {
        // A broken installation without the module opens no such picture.
        return refused(std::string("falta el módulo de formatos ") + DOCUVIO_CODECS_MODULE);
    }
    cv::Mat image;
    {
        const platform::QuietStderr quiet;
        if (!decode(bytes.data(), bytes.size(), &image))
            return refused(UNDECODABLE);
    }
    if (above(image.total(), limits.max_pixels))
        return refused(too_large(std::uint64_t(image.cols), std::uint64_t(image.rows)));
    try {
        Decoded out;
        out.image = at_read_size(std::move(image), limits.read_pixels);
        return out;
    } catch (const cv::Exception&) {
        return refused(NO_MEMORY);
    }
}

// The signature of an image in any format either decoder reads.
bool is_image_signature(std::span<const std::uint8_t> bytes) {
    return *format_of(bytes) || codec_format(bytes);
}

std::string file_problem(platform::FileProblem problem) {
    using platform::FileProblem;
    switch (problem) {
    case FileProblem::None:
        break;
    case FileProblem::Missing:
        return "no existe";
    case FileProblem::NoPermission:
        return "sin permiso de lectura";
    case FileProblem::Directory:
        return "es una carpeta";
    case FileProblem::Fifo:
        return "es una tubería (FIFO), no un archivo";
    case FileProblem::Socket:
        return "es un socket, no un archivo";
    case FileProblem::Device:
        return "es un dispositivo, no un archivo";
    case FileProblem::NotRegular:
        return "no es un archivo normal";
    case FileProblem::Unopenable:
        return "no se puede abrir";
    case FileProblem::ReadError:
        return "error de lectura";
    }
    return {};
}

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

} // namespace

void set_codec_pixel_limit() {
    platform::set_environment("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(MAX_IMAGE_PIXELS));
}

Decoded decode_image(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    try {
        if (const char* format = format_of(bytes); *format)
            return decode_with_qt(bytes, format, limits);
        if (const std::optional<CodecFormat> format = codec_format(bytes))
            return decode_with_codecs(bytes, *format, limits);
    } catch (const std::bad_alloc&) {
        return refused(NO_MEMORY);
    }
    return refused(NOT_AN_IMAGE);
}

Decoded read_image_file(const std::string& path, std::int64_t max_bytes) {
    platform::RegularFile file(platform::path_from_arg(path));
    if (file.problem() != platform::FileProblem::None)
        return refused(file_problem(file.problem()));
    const std::uint64_t size = file.size();
    if (size == 0)
        return refused("está vacío");
    if (size > static_cast<std::uint64_t>(std::max<std::int64_t>(max_bytes, 0)))
        return refused("archivo demasiado grande: " + megabytes(size) + " (máximo " +
                       megabytes(static_cast<std::uint64_t>(max_bytes)) + ")");
    // The signature first: nothing more is read from a file that is no image.
    std::array<std::uint8_t, 16> head{};
    const std::size_t head_size = file.read(std::span(head).first(std::min<std::size_t>(head.size(), size)));
    if (file.problem() != platform::FileProblem::None)
        return refused(file_problem(file.problem()));
    if (!is_image_signature(std::span(head).first(head_size)))
        return refused(NOT_AN_IMAGE);
    // Then the whole file into one buffer of its size, not filled before it is read into. A file that
    // shrank meanwhile is read as far as it goes; one that grew, as far as it went when it was opened.
    std::unique_ptr<std::uint8_t[]> bytes;
    try {
        bytes.reset(new std::uint8_t[size]);
    } catch (const std::bad_alloc&) {
        return refused(NO_MEMORY);
    }
    std::copy(head.begin(), head.begin() + head_size, bytes.get());
    const std::size_t read = head_size + file.read(std::span(bytes.get() + head_size, size - head_size));
    if (file.problem() != platform::FileProblem::None)
        return refused(file_problem(file.problem()));
    return decode_image(std::span(bytes.get(), read));
}

} // namespace docuvio::cli
