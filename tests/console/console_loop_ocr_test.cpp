// The console camera loop end to end with the real engine: a fake camera shows a generated passport
// page, then, once the passport is printed, the back of an identity card.
#include "console/loop_run.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/platform/console.h"
#include "support/card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

namespace docuvio::cli {
namespace {

const std::string kHeader = "--- Documento ---";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool is_status(const std::string& line) {
    return line == "Datos completos." ||
           (line.starts_with("Faltan datos: ") && line.ends_with(" (sigo analizando)"));
}

TEST(ConsoleLoopModels, PrintsThePassportThenTheCard) {
    const cv::Mat passport = testing::place(testing::td3_page()).frame;
    const cv::Mat card = testing::place(testing::td1_back()).frame;
    std::atomic<bool> show_card{false};
    fakes::FakeDevice device = webcam();
    device.picture = [&](cv::Size, std::int64_t) { return show_card ? card : passport; };
    fakes::FakeCameras fake;
    fake.add(0, device);

    // Enough live scans for either document to be read many times over.
    constexpr int kMaxScans = 12;
    Streams streams;
    int scans = 0;
    const ScanFn scan = [&](const cv::Mat& frame) {
        const scanner::ScanResultPtr result = scanner::scan_frame(frame);
        // What the loop printed so far decides what the camera shows next.
        const std::string err = on_file(streams.err);
        const auto headers = std::ranges::count(lines_of(err), kHeader);
        if (headers >= 1)
            show_card = true;
        if (headers >= 2 || ++scans >= kMaxScans)
            platform::InterruptScope::request();
        return result;
    };

    const Outcome o = run_loop(fake, 0, scan, streams);

    EXPECT_EQ(o.code, 0);
    const std::vector<std::string> err = lines_of(o.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], "Cámara 0 (1280, 720) · 30 fps. Muestre un documento (Ctrl+C para salir)…");
    ASSERT_EQ(std::ranges::count(err, kHeader), 2) << o.err;
    for (size_t i = 1; i < err.size(); ++i)
        EXPECT_TRUE(err[i] == kHeader || is_status(err[i])) << err[i];
    EXPECT_TRUE(is_status(err.back()));

    // Each document printed whole from its first line on, the names of its holder included.
    const size_t card_at = o.out.find("Tipo de documento: Documento de identidad\n");
    ASSERT_NE(card_at, std::string::npos) << o.out;
    EXPECT_TRUE(o.out.starts_with("Tipo de documento: Pasaporte\n")) << o.out;
    for (const std::string& block : {o.out.substr(0, card_at), o.out.substr(card_at)}) {
        EXPECT_NE(block.find("Apellidos: ERIKSSON\nNombre: ANNA MARIA\n"), std::string::npos) << block;
        EXPECT_NE(block.find("Sexo: Femenino (F)\n"), std::string::npos) << block;
    }
    expect_each_released_once(fake);
}

} // namespace
} // namespace docuvio::cli
