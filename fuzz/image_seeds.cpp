// Seeds of the image fuzz target, made afresh by tools/fuzz.sh: small files of every format the image
// reader takes (those OpenCV's codecs decode included), in the variants their encoders write (grey,
// alpha, 16-bit, progressive, an EXIF orientation), of a card photographed on a desk, pictures above the
// target's read size, and a few odd shapes and damaged files.
//
//   image_seeds OUT_DIR
#include "support/card.h"
#include "support/image_files.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace docuvio;
using Bytes = std::vector<std::uint8_t>;

Bytes encode(const cv::Mat& img, const char* ext, const std::vector<int>& params = {}) {
    Bytes out;
    cv::imencode(ext, img, out, params);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_seeds OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    // The back of an identity card on a desk, small enough that a seed stays a few kilobytes.
    testing::Placement placement;
    placement.width_fraction = 0.7;
    cv::Mat card;
    cv::resize(testing::place(testing::td1_back(), placement).frame, card, {72, 40}, 0, 0, cv::INTER_AREA);
    cv::Mat grey, alpha, wide;
    cv::cvtColor(card, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(card, alpha, cv::COLOR_BGR2BGRA);
    alpha.col(0).setTo(cv::Scalar(0, 0, 0, 0));
    card.convertTo(wide, CV_16U, 257.0);

    const Bytes jpeg = encode(card, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 60});
    // Above the fuzz target's read size (a quarter megapixel): brought down as they are decoded, by
    // libjpeg's scaled decoding, Qt's averaged PNG rows, or after a whole decode.
    cv::Mat large;
    cv::resize(card, large, {640, 480}, 0, 0, cv::INTER_CUBIC);
    cv::Mat gradient(480, 640, CV_8UC3);
    for (int y = 0; y < gradient.rows; ++y)
        gradient.row(y).setTo(cv::Scalar(y / 2, 255 - y / 2, 128));
    const Bytes png = encode(card, ".png");
    std::vector<testing::NamedFile> seeds = {
        {"card.jpg", jpeg},
        {"card-progressive.jpg", encode(card, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"card-grey.jpg", encode(grey, ".jpg")},
        {"card-turned.jpg", testing::with_exif_orientation(jpeg, 6)},
        {"card.png", png},
        {"card-grey.png", encode(grey, ".png")},
        {"card-alpha.png", encode(alpha, ".png")},
        {"card-16bit.png", encode(wide, ".png")},
        {"card.bmp", encode(card, ".bmp")},
        {"card-grey.bmp", encode(grey, ".bmp")},
        {"card.tiff", encode(card, ".tiff")},
        {"card-grey.tiff", encode(grey, ".tiff")},
        {"card-16bit.tiff", encode(wide, ".tiff")},
        {"card.webp", encode(card, ".webp")},
        {"card-lossless-alpha.webp", encode(alpha, ".webp", {cv::IMWRITE_WEBP_QUALITY, 101})},
        {"card.ppm", encode(card, ".ppm")},
        {"card.pgm", encode(grey, ".pgm")},
        // The reader never hands DICOM to its decoder, which stops the process on a damaged file.
        {"card.dcm", testing::dicom_grey(grey.rows, grey.cols, Bytes(grey.datastart, grey.dataend), false)},
        {"one-pixel.png", encode(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 99, 199)), ".png")},
        {"one-row.jpg", encode(card.row(20), ".jpg")},
        {"one-column.png", encode(card.col(30), ".png")},
        {"black-megapixel.png", testing::black_png(1000, 1000)},
        {"black-over-a-megapixel.png", testing::black_png(1001, 1000)},
        {"card-cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"card-cut.png", Bytes(png.begin(), png.begin() + png.size() / 2)},
        {"large-card.jpg", encode(large, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 30})},
        {"large-card-turned.jpg",
         testing::with_exif_orientation(encode(large, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 30}), 8)},
        {"large-card.webp", encode(large, ".webp", {cv::IMWRITE_WEBP_QUALITY, 20})},
        {"large-gradient.png", encode(gradient, ".png")},
        {"large-gradient.tiff", encode(gradient, ".tiff", {cv::IMWRITE_TIFF_COMPRESSION, 5})},
    };
    for (testing::NamedFile& file : testing::codec_files(card)) {
        std::ranges::replace(file.name, ' ', '-');
        seeds.push_back({"card-" + file.name, std::move(file.bytes)});
    }
    for (const auto& seed : seeds) {
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "image_seeds: cannot write %s\n", (dir / seed.name).string().c_str());
            return 1;
        }
    }
    std::printf("image: %zu seeds\n", seeds.size());
    return 0;
}
