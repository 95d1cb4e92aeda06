#include "docuvio/console/console_loop.h"

#include "console/loop_run.h"
#include "docuvio/console/camera_detail.h"
#include "docuvio/console/cli.h"
#include "docuvio/console/console_loop_detail.h"
#include "docuvio/readers/dates.h"
#include "docuvio/readers/mrz.h"
#include "support/mrz_samples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace docuvio::cli {
namespace {

using fakes::FakeCameras;
using fakes::FakeDevice;
using fakes::Read;
using platform::InterruptScope;
using scanner::ScanResult;

// A scan that answers from a script, one reading per frame, and presses Ctrl+C while the scan after
// the last one runs; that scan answers `after_interrupt`, which must never be merged. With `watch`
// set, it notes what the streams had pushed out by then.
struct ScriptedScan {
    std::vector<ScanResult> script;
    ScanResult after_interrupt{};
    const Streams* watch = nullptr;
    size_t calls = 0;
    Outcome pushed_out{};

    ScanFn fn() {
        return [this](const cv::Mat& frame) {
            EXPECT_FALSE(frame.empty());
            if (calls >= script.size()) {
                ++calls;
                if (watch)
                    pushed_out = {0, on_file(watch->out), on_file(watch->err)};
                InterruptScope::request();
                return std::make_shared<ScanResult>(after_interrupt);
            }
            return std::make_shared<ScanResult>(script[calls++]);
        };
    }
};

// The Spanish passport of the default sample data, as the MRZ reader gives it.
QStringList spanish_lines() { return samples::make_td3({}); }

ScanResult passport(const QStringList& lines) {
    ScanResult r;
    r.mrz = mrz::parse_mrz(lines);
    return r;
}

// The zone with the character at `column` of the second line replaced by `c`.
QStringList misread(QStringList lines, int column, char c) {
    lines[1][column] = QChar::fromLatin1(c);
    return lines;
}

constexpr char kBanner[] = "Cámara 0 (1280, 720) · 30 fps. Muestre un documento (Ctrl+C para salir)…\n";

TEST(ConsoleLoop, PrintsEachValidDocumentThenWhatChanged) {
    ScopedToday today(make_date(2025, 6, 1).value());
    FakeCameras fake;
    fake.add(0, webcam());

    ScanResult with_address = passport(spanish_lines());
    with_address.visual.set("address", "CALLE MAYOR 1");
    ScriptedScan scan{
        .script = {ScanResult{},                                // nothing in front of the camera
                   passport(misread(spanish_lines(), 13, '7')), // fails its checks: nothing yet
                   passport(spanish_lines()),                   // valid: the whole document
                   passport(spanish_lines()),                   // the same again: nothing
                   with_address,                                // one more field
                   passport(samples::td3_specimen())},          // another document, whole
        .after_interrupt = passport(samples::make_td3({.number = "XYZ987654", .optional = {}})),
    };
    ASSERT_FALSE(scan.script[1].mrz->valid());
    Streams streams;
    scan.watch = &streams;

    const Outcome o = run_loop(fake, 0, scan.fn(), streams);

    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(scan.calls, scan.script.size() + 1);
    EXPECT_EQ(o.out, "Tipo de documento: Pasaporte\n"
                     "País emisor: España\n"
                     "Apellidos: GARCIA LOPEZ\n"
                     "Nombre: MARIA JOSE\n"
                     "Fecha de nacimiento: 1985-03-15\n"
                     "Sexo: Femenino (F)\n"
                     "Nacionalidad: España\n"
                     "Caducado: No\n"
                     "Código país emisor: ESP\n"
                     "Código nacionalidad: ESP\n"
                     // the later reading of the same passport
                     "Domicilio: CALLE MAYOR 1\n"
                     // the next document
                     "Tipo de documento: Pasaporte\n"
                     "País emisor: UTO\n"
                     "Apellidos: ERIKSSON\n"
                     "Nombre: ANNA MARIA\n"
                     "Nº personal / DNI: ZE184226B\n"
                     "Fecha de nacimiento: 1974-08-12\n"
                     "Sexo: Femenino (F)\n"
                     "Nacionalidad: UTO\n"
                     "Caducado: Sí\n"
                     "Código país emisor: UTO\n"
                     "Código nacionalidad: UTO\n");
    EXPECT_EQ(o.err, std::string(kBanner) + "--- Documento ---\n"
                                            "Faltan datos: Nº personal / DNI (sigo analizando)\n"
                                            "Faltan datos: Nº personal / DNI (sigo analizando)\n"
                                            "--- Documento ---\n"
                                            "Datos completos.\n");
    // Every line reached its file the moment it was written, long before the loop ended.
    EXPECT_EQ(scan.pushed_out.out, o.out);
    EXPECT_EQ(scan.pushed_out.err, o.err);
    expect_each_released_once(fake);
}

TEST(ConsoleLoop, FailingReadingsAreVotedIntoAValidOne) {
    FakeCameras fake;
    fake.add(0, webcam());
    // Each reading misreads another digit (birth date, expiry date, document number): none passes its
    // checks, but two of every three agree on each character.
    const std::vector<QStringList> readings = {misread(spanish_lines(), 13, '7'),
                                               misread(spanish_lines(), 22, '4'),
                                               misread(spanish_lines(), 5, '9')};
    ScriptedScan scan;
    for (const auto& lines : readings) {
        scan.script.push_back(passport(lines));
        ASSERT_FALSE(scan.script.back().mrz->valid());
    }

    const Outcome o = run_loop(fake, 0, scan.fn());

    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("Apellidos: GARCIA LOPEZ\nNombre: MARIA JOSE\nFecha de nacimiento: 1985-03-15\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.err, std::string(kBanner) + "--- Documento ---\n"
                                            "Faltan datos: Nº personal / DNI (sigo analizando)\n");
}

TEST(ConsoleLoop, BannerNamesTheMeasuredRateOnlyWhenACameraModeWasMeasured) {
    // On every back-end the probe's first opening gets no frame, so no mode is measured; the camera
    // then opens without one, asking for the largest size, of which this device has 640 x 480.
    FakeDevice unmeasured{.modes = {{640, 480, 30, 30}}, .pace = std::chrono::milliseconds(2)};
    unmeasured.reads.assign(camera::_backends().size(), Read::Fail);
    struct Case {
        FakeDevice device;
        int index;
        std::string banner;
    } cases[] = {
        {webcam(), 0, kBanner},
        {unmeasured, 2, "Cámara 2 (640, 480). Muestre un documento (Ctrl+C para salir)…\n"},
    };
    for (const auto& c : cases) {
        FakeCameras fake;
        fake.add(c.index, c.device);
        ScriptedScan scan;
        const Outcome o = run_loop(fake, c.index, scan.fn());
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.err, c.banner);
        EXPECT_EQ(o.out, "");
        expect_each_released_once(fake);
    }
}

TEST(ConsoleLoop, CameraThatDoesNotOpenEndsBeforeTheBanner) {
    FakeCameras fake;
    fake.add(0, webcam());
    ScriptedScan scan;
    try {
        run_loop(fake, 3, scan.fn());
        FAIL() << "ran without a camera";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No se pudo abrir la cámara 3");
    }
    EXPECT_EQ(scan.calls, 0u);
    EXPECT_TRUE(fake.opened().empty());
}

TEST(ConsoleLoop, WithoutTheCaptureModuleTheErrorEndsTheLoop) {
    ScriptedScan scan;
    Streams io;
    try {
        _console_loop(0, fakes::missing_capture_module(), scan.fn(), io.out, io.err);
        FAIL() << "ran without a camera";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), fakes::MISSING_CAPTURE_MODULE);
    }
    EXPECT_EQ(scan.calls, 0u);
    EXPECT_EQ(on_file(io.err), "");
}

TEST(ConsoleLoop, CliOptionOnAMissingCamera) {
    if (std::filesystem::exists("/dev/video3"))
        GTEST_SKIP() << "this machine has a camera at index 3";
    try {
        cli::main({"--cli", "--camera", "3"}, [](int) {
            ADD_FAILURE() << "opened the window";
            return 0;
        });
        FAIL() << "ran without a camera";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No se pudo abrir la cámara 3");
    }
}

TEST(ConsoleLoop, ErrorsReleaseTheCameraAndPropagate) {
    {
        FakeCameras fake;
        fake.add(0, webcam());
        int calls = 0;
        const ScanFn failing = [&](const cv::Mat&) -> scanner::ScanResultPtr {
            ++calls;
            throw std::runtime_error("fallo del OCR");
        };
        EXPECT_THROW(run_loop(fake, 0, failing), std::runtime_error);
        EXPECT_EQ(calls, 1);
        ASSERT_FALSE(fake.opened().empty());
        expect_each_released_once(fake);
    }
    {
        // Standard output that takes no more lines (a reader that went away) ends the loop too.
        FakeCameras fake;
        fake.add(0, webcam());
        std::FILE* closed = std::fopen("/dev/null", "r");
        ScriptedScan scan{.script = {passport(spanish_lines())}};
        EXPECT_THROW(_console_loop(0, fake.system(), scan.fn(), closed, Streams().err), std::runtime_error);
        std::fclose(closed);
        EXPECT_EQ(scan.calls, 1u);
        expect_each_released_once(fake);
    }
}

TEST(ConsoleLoop, CtrlCWhileWaitingForAFirstFrame) {
    // The camera opens (the probe measures nothing), then never delivers a frame.
    FakeCameras fake;
    FakeDevice silent{.then = Read::Fail};
    silent.reads.assign(camera::_backends().size(), Read::Fail);
    silent.reads.push_back(Read::Frame);
    fake.add(0, silent);
    ScriptedScan scan;

    auto loop = std::async(std::launch::async, [&] { return run_loop(fake, 0, scan.fn()); });
    // Ctrl+C counts only once the loop runs; press it until the loop has ended.
    while (loop.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        InterruptScope::request();
    const Outcome o = loop.get();

    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(scan.calls, 0u);
    EXPECT_EQ(o.err, "Cámara 0 (640, 480). Muestre un documento (Ctrl+C para salir)…\n");
    expect_each_released_once(fake);
}

TEST(ConsoleLoop, WaitEndsAtCtrlC) {
    InterruptScope scope;
    EXPECT_FALSE(_wait(scope, 0.01));
    InterruptScope::request();
    EXPECT_TRUE(_wait(scope, 3600)) << "a wait must not outlast Ctrl+C";
}

} // namespace
} // namespace docuvio::cli
