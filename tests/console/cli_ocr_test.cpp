// The program as users and scripts run it: whole processes with the real engine and models.
#include "docuvio/console/selftest.h"
#include "docuvio/engine/fields.h"
#include "docuvio/engine/scanner.h"
#include "support/card.h"
#include "support/fake_ocr.h"
#include "support/mrz_samples.h"
#include "support/process.h"
#include "support/streams.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace docuvio::cli {
namespace {

namespace fs = std::filesystem;
using fakes::ProcessOptions;
using fakes::run_program;

// Options that keep every run off any display: the console modes must not need one.
ProcessOptions headless() {
    ProcessOptions o;
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    return o;
}

class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("docuvio_cli_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // A passport page photographed on a desk, the picture turned a quarter.
        auto placed = testing::turn(testing::place(testing::td3_page()), 90);
        passport_ = write_image("pasaporte.jpg", testing::jpeg_round_trip(placed.frame));
        // The same photo in two formats that only OpenCV's codecs read.
        passport_jp2_ = write_image("pasaporte.jp2", placed.frame);
        passport_pfm_ = write_image("pasaporte.pfm", placed.frame);
        // A Sun raster header declaring 20000 x 20000 pixels over a few bytes.
        std::vector<uchar> bomb;
        cv::imencode(".ras", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(0)), bomb);
        for (size_t at : {4, 8}) // width and height, 32-bit big-endian
            for (int i = 0; i < 4; ++i)
                bomb[at + i] = static_cast<uchar>(20000 >> (24 - 8 * i));
        raster_bomb_ = (dir_ / "bomba.ras").string();
        std::ofstream(raster_bomb_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bomb.data()), bomb.size());
        blank_ = write_image("blanco.png", cv::Mat(480, 640, CV_8UC3, cv::Scalar(255, 255, 255)));
        // A Spanish passport zone alone on a page, under a folder name outside ASCII.
        fs::create_directories(dir_ / "documentos ñandú");
        cv::Mat page(300, 1500, CV_8UC3, cv::Scalar(255, 255, 255));
        testing::draw_mrz(page, samples::make_td3({}), cv::Rect(20, 60, 1460, 180));
        spanish_ = write_image("documentos ñandú/España.png", page);
        text_ = (dir_ / "notas.txt").string();
        std::ofstream(text_) << "esto no es una imagen\n";
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string write_image(const std::string& name, const cv::Mat& img) {
        const fs::path p = dir_ / name;
        EXPECT_TRUE(cv::imwrite(p.string(), img));
        return p.string();
    }

    static inline fs::path dir_;
    static inline std::string passport_, passport_jp2_, passport_pfm_, raster_bomb_, blank_, spanish_, text_;

    // The program alone in a folder of its own: nothing lies beside it, neither the OCR models nor its
    // modules, as in a broken installation.
    static fs::path lone_program() {
        const fs::path lone = dir_ / "solo";
        fs::create_directories(lone);
        fs::copy_file(fakes::program_path(), lone / "nubral_docuvio", fs::copy_options::overwrite_existing);
        return lone / "nubral_docuvio";
    }
};

TEST_F(CliTest, SelftestPasses) {
    const auto r = run_program({"--selftest"}, headless());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "SELFTEST OK\n");
}

TEST_F(CliTest, SelftestWithoutModelsNamesTheMissingFileAndWritesNoVerdict) {
    ProcessOptions o = headless();
    o.executable = lone_program();
    const auto r = run_program({"--selftest"}, o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find((o.executable.parent_path() / "docuvio_ocr.yml").string()), std::string::npos)
        << r.err;
}

TEST_F(CliTest, WithoutItsModulesTheProgramSaysWhatItCannotDo) {
    ProcessOptions o = headless();
    o.executable = lone_program();
    // An image that only the codecs module decodes gives no image; the batch goes on.
    auto r = run_program({"--image", passport_pfm_, text_}, o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    const std::string first =
        "No se pudo leer " + passport_pfm_ + ": falta el módulo de formatos docuvio_codecs";
    EXPECT_EQ(r.err.rfind(first, 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
              "No se pudo leer " + text_ + ": no es una imagen reconocida\n");
    // The camera mode ends with the reason, as for any error that ends it.
    r = run_program({"--cli", "--camera", "9"}, o);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("No se pudo cargar el módulo docuvio_capture"), std::string::npos) << r.err;
}

TEST_F(CliTest, SelftestOnAnEngineThatReadsNothing) {
    fixtures::ScopedFakeOcr fake;
    fakes::Streams io;
    EXPECT_EQ(
        _selftest([](const cv::Mat& img) { return scanner::scan_image(img, {.want_face = false}); }, io.out),
        1);
    EXPECT_EQ(fakes::on_file(io.out), "SELFTEST FALLO: None []\n");
}

TEST_F(CliTest, ImageOfATurnedPassportGivesAValidRecord) {
    const auto r = run_program({"--image", passport_}, headless());
    EXPECT_EQ(r.code, 0) << r.err;
    const auto record = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(record["surname"], "ERIKSSON");
    EXPECT_EQ(record["given_names"], "ANNA MARIA");
    EXPECT_EQ(record["valid"], true);
    EXPECT_EQ(record["mrz_checks"].size(), 5u);
    for (const auto& [name, passed] : record["mrz_checks"].items())
        EXPECT_EQ(passed, true) << name;
    EXPECT_FALSE(record.contains("document_number")); // hidden keys stay out of the record
    EXPECT_FALSE(record.contains("ocr_text"));

    // The record is the catalogue's printed form of the same reading, byte for byte.
    const cv::Mat img = cv::imread(passport_);
    EXPECT_EQ(r.out, fields::as_json(*scanner::scan_frame(img, {.live = false})));
}

TEST_F(CliTest, ImageBatchesGoOnPastFilesThatGiveNoImage) {
    const std::string missing = (dir_ / "no-existe.png").string();
    const auto r = run_program({"--image", spanish_, text_, missing}, headless());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "No se pudo leer " + text_ + ": no es una imagen reconocida\nNo se pudo leer " +
                         missing + ": no existe\n");
    const auto record = nlohmann::ordered_json::parse(r.out); // exactly one record
    EXPECT_EQ(record["surname"], "GARCIA LOPEZ");
    // Non-ASCII text is written as it is, from a folder whose name is not ASCII either.
    EXPECT_NE(r.out.find("\"issuing_country_name\": \"España\""), std::string::npos) << r.out;
}

TEST_F(CliTest, EveryImageOptionAddsItsFiles) {
    const auto r = run_program({"--image", passport_, "--image", blank_}, headless());
    EXPECT_EQ(r.code, 2) << r.err; // the blank page reads nothing valid
    const size_t first_end = r.out.find("\n}\n");
    ASSERT_NE(first_end, std::string::npos) << r.out;
    const auto passport = nlohmann::ordered_json::parse(r.out.substr(0, first_end + 3));
    const auto blank = nlohmann::ordered_json::parse(r.out.substr(first_end + 3));
    EXPECT_EQ(passport["surname"], "ERIKSSON");
    EXPECT_TRUE(blank.contains("ocr_text"));
}

// A program built with a sanitizer reserves terabytes of address space for the sanitizer's own use.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DOCUVIO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DOCUVIO_SANITIZED 1
#endif

// Under an address-space limit of a gigabyte, with every core of the machine to start threads for, a
// card photo reads as it does without one.
TEST_F(CliTest, ACardPhotoReadsWithinAGigabyteOfAddressSpaceOnEveryCore) {
#ifdef DOCUVIO_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    const std::string card =
        write_image("tarjeta.jpg", testing::jpeg_round_trip(testing::place(testing::td1_back()).frame));
    ProcessOptions o = headless();
    o.executable = "/usr/bin/prlimit";
    const auto r = run_program({"--as=1073741824", fakes::program_path().string(), "--image", card}, o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(nlohmann::ordered_json::parse(r.out)["valid"], true) << r.out;
}

TEST_F(CliTest, BlankImageGivesARecordWithOcrTextAndCodeTwo) {
    const auto r = run_program({"--image", blank_}, headless());
    EXPECT_EQ(r.code, 2) << r.err;
    const auto record = nlohmann::ordered_json::parse(r.out);
    EXPECT_TRUE(record.contains("ocr_text"));
    EXPECT_EQ(record["missing"].back(), "validación (MRZ o código de barras)");
}

TEST_F(CliTest, OptionsWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        int code;
        bool out_empty;
        const char* err_part;
    } cases[] = {
        {{"--help"}, 0, false, ""},
        {{"--camera", "x"}, 2, true, "valor entero no válido: 'x'"},
        {{"--self"}, 0, false, ""},                                // unique prefix
        {{"--c"}, 2, true, "opción ambigua"},                      // ambiguous prefix
        {{"--image", text_, "--image", blank_}, 1, false, ""},     // each --image adds its files
        {{"--selftest", "--image", text_, "--cli"}, 0, false, ""}, // the self-test comes first
    };
    for (const auto& c : cases) {
        const auto r = run_program(c.args, headless());
        EXPECT_EQ(r.code, c.code) << c.args[0] << r.err;
        EXPECT_EQ(r.out.empty(), c.out_empty) << c.args[0];
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
        if (c.code == 2 && c.out_empty) {
            EXPECT_EQ(r.err.rfind("uso: docuvio", 0), 0u) << r.err;
        }
    }
}

TEST_F(CliTest, OpenCvsVideoAndImageLibrariesLoadOnlyWhereTheyAreNeeded) {
    // OpenCV's image and video libraries map GDAL, GStreamer, FFmpeg and some 200 more at start. The
    // modes without a camera decode ordinary formats through Qt and never load them, nor the plugins of
    // formats not at hand (the passport is a JPEG); the camera loads the video library, a format only
    // OpenCV's codecs read loads the image library, a picture refused from its header neither. No
    // machine has camera 9.
    const char* heavy[] = {"libopencv_videoio",
                           "libopencv_imgcodecs",
                           "libgdal",
                           "libgstreamer",
                           "libavcodec",
                           "libqtiff",
                           "libqsvg"};
    struct Case {
        std::vector<std::string> args;
        int code;
        bool camera;
        bool codecs;
    } cases[] = {
        {{"--selftest"}, 0, false, false},
        {{"--image", passport_}, 0, false, false},
        {{"--image", raster_bomb_}, 1, false, false},
        {{"--image", passport_jp2_}, 0, false, true},
        {{"--image", passport_pfm_}, 0, false, true},
        {{"--cli", "--camera", "9"}, 1, true, false},
    };
    for (const auto& c : cases) {
        const std::string name = c.args.back();
        EXPECT_EQ(run_program(c.args, headless()).code, c.code) << name;
        const std::set<std::string> libraries = fakes::loaded_libraries(c.args, headless());
        auto loaded = [&](const std::string& lib) {
            return std::ranges::any_of(libraries,
                                       [&](const std::string& l) { return l.find(lib) != l.npos; });
        };
        ASSERT_TRUE(loaded("libQt6Core")) << name << ": no trace";
        EXPECT_EQ(loaded("docuvio_capture"), c.camera) << name;
        EXPECT_EQ(loaded("libopencv_videoio"), c.camera) << name;
        EXPECT_EQ(loaded("docuvio_codecs"), c.codecs) << name;
        if (!c.camera) { // the video library needs the image library
            EXPECT_EQ(loaded("libopencv_imgcodecs"), c.codecs) << name;
        }
        if (!c.camera && !c.codecs) {
            for (const char* lib : heavy)
                EXPECT_FALSE(loaded(lib)) << name << ": " << lib;
        }
    }
}

TEST_F(CliTest, ClosedStandardOutputIsBoundToTheNullDevice) {
    ProcessOptions o = headless();
    o.close_stdout = true;
    const auto r = run_program({"--selftest"}, o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

} // namespace
} // namespace docuvio::cli
