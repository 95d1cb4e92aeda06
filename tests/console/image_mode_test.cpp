#include "docuvio/console/image_mode.h"

#include "support/image_files.h"
#include "support/streams.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace docuvio::cli {
namespace {

namespace fs = std::filesystem;
using fakes::on_file;
using fakes::Streams;

class ImageModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("docuvio_image_mode_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::vector<uchar>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }
    std::string write_png(const std::string& name, const cv::Mat& img) {
        std::vector<uchar> bytes;
        cv::imencode(".png", img, bytes);
        return write(name, bytes);
    }
    std::string good_image(const std::string& name) {
        return write_png(name, cv::Mat(40, 60, CV_8UC3, cv::Scalar(10, 200, 30)));
    }

    fs::path dir_;
};

// A scan that reads every image as valid except pure white ones, and remembers what it saw.
struct FakeScan {
    std::vector<cv::Size> seen;
    scanner::ScanResultPtr operator()(const cv::Mat& img) {
        seen.push_back(img.size());
        auto r = std::make_shared<scanner::ScanResult>();
        if (cv::countNonZero(img.reshape(1) != 255) > 0) {
            barcodes::BarcodeRecord b{"PDF417", "x",
                                      FieldMap{{"surname", "PEREZ"}, {"nationality", "España"}}};
            r->barcodes.push_back(b);
        }
        r->text_lines = {QString::fromUtf8("España")};
        return r;
    }
};

TEST_F(ImageModeTest, RecordsPerImageAndExitCodes) {
    const std::string good = good_image("good.png");
    const std::string blank = write_png("blank.png", cv::Mat(30, 30, CV_8UC3, cv::Scalar(255, 255, 255)));
    const std::string text_file = write("notes.txt", {'h', 'o', 'l', 'a'});
    const std::string missing = (dir_ / "missing.png").string();
    struct Case {
        std::vector<std::string> paths;
        int code;
        size_t records;
        int unreadable;
    } cases[] = {
        {{good}, 0, 1, 0},
        {{blank}, 2, 1, 0},
        {{good, blank}, 2, 2, 0},
        {{blank, good}, 2, 2, 0},
        {{good, text_file, missing}, 1, 1, 2},
        {{blank, text_file}, 1, 1, 1},
        {{text_file, blank}, 1, 1, 1},
        {{missing, good}, 1, 1, 1},
    };
    for (const auto& c : cases) {
        Streams io;
        FakeScan scan;
        const int code = run_image_mode(c.paths, std::ref(scan), io.out, io.err);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(scan.seen.size(), c.records);
        const std::string o = on_file(io.out), e = on_file(io.err);
        size_t records = 0;
        for (size_t p = o.find("\n}\n"); p != std::string::npos; p = o.find("\n}\n", p + 1))
            ++records;
        EXPECT_EQ(records, c.records);
        int unreadable = 0;
        for (size_t p = e.find("No se pudo leer "); p != std::string::npos;
             p = e.find("No se pudo leer ", p + 1))
            ++unreadable;
        EXPECT_EQ(unreadable, c.unreadable) << e;
    }
}

TEST_F(ImageModeTest, NonAsciiPathOpensAndTextPrintsUnescaped) {
    fs::create_directories(dir_ / "carpeta ñá");
    const std::string p = good_image("carpeta ñá/España.png");
    Streams io;
    FakeScan scan;
    EXPECT_EQ(run_image_mode({p}, std::ref(scan), io.out, io.err), 0);
    EXPECT_NE(on_file(io.out).find("\"España\""), std::string::npos) << on_file(io.out);
    EXPECT_EQ(on_file(io.err), "");
}

TEST_F(ImageModeTest, BadInputGivesNoImageAndTheBatchGoesOn) {
    std::vector<uchar> jpeg;
    cv::Mat noise(64, 64, CV_8UC3);
    cv::randu(noise, 0, 255);
    cv::imencode(".jpg", noise, jpeg);
    std::vector<uchar> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);

    std::vector<uchar> png;
    cv::imencode(".png", noise, png);
    std::vector<uchar> corrupt = png;
    for (size_t i = 60; i < corrupt.size() - 20; i += 7)
        corrupt[i] ^= 0x5a; // inside the image data: the chunk checksums no longer hold

    // A valid PNG of 20000 x 20000 pixels: 1.2 MB that would decode into 1.2 GB.
    const std::vector<uchar> bomb = testing::black_png(20000, 20000);
    std::vector<uchar> random(5000);
    std::mt19937 rng(7);
    for (auto& b : random)
        b = static_cast<uchar>(rng());

    const std::string loop = (dir_ / "loop.png").string();
    fs::create_symlink(dir_ / "loop.png", loop);

    struct Case {
        const char* name;
        std::string path;
        bool readable;
    } cases[] = {
        {"truncated jpeg", write("t.jpg", truncated), true}, // decoders fill what is missing
        {"corrupt png", write("c.png", corrupt), false},
        {"1x1", write_png("one.png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3))), true},
        {"bomb", write("bomb.png", bomb), false},
        {"random bytes", write("r.bin", random), false},
        {"zero bytes", write("zero.png", {}), false},
        {"directory", dir_.string(), false},
        {"symlink loop", loop, false},
    };
    const std::string good = good_image("good.png");
    for (const auto& c : cases) {
        Streams io;
        FakeScan scan;
        const int code = run_image_mode({c.path, good}, std::ref(scan), io.out, io.err);
        const bool said_unreadable = on_file(io.err) == "No se pudo leer " + c.path + "\n";
        if (c.readable) {
            EXPECT_EQ(scan.seen.size(), 2u) << c.name;
            EXPECT_NE(code, 1) << c.name;
        } else {
            EXPECT_TRUE(said_unreadable) << c.name << ": " << on_file(io.err);
            EXPECT_EQ(code, 1) << c.name;
            EXPECT_EQ(scan.seen.size(), 1u) << c.name; // the good file is still read
        }
    }
}

} // namespace
} // namespace docuvio::cli
