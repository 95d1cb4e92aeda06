#include "docuvio/console/console_loop.h"

#include "docuvio/console/camera.h"
#include "docuvio/console/console_loop_detail.h"
#include "docuvio/engine/fields.h"
#include "docuvio/engine/live.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace docuvio::cli {

namespace {

// How long to wait for the camera's first frame before asking again.
constexpr double kNoFrameWait = 0.05;

// Writes one line and pushes it out at once, so that a reader of a pipe or a file sees every line the
// moment it is complete. A stream that no longer takes output (a closed pipe) is an error, like any
// other that ends the loop.
void write_line(std::FILE* stream, const std::string& line) {
    const std::string text = line + '\n';
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
        throw std::runtime_error(std::string("No se pudo escribir la salida: ") + std::strerror(errno));
}

std::string banner(int index, const camera::Camera& cam, const std::vector<camera::CameraMode>& modes) {
    const auto [width, height] = cam.resolution();
    std::string text = "Cámara " + std::to_string(index) + " (" + std::to_string(width) + ", " +
                       std::to_string(height) + ")";
    // The rate measured while probing, not what the camera delivers later.
    if (!modes.empty())
        text += " \u00b7 " + modes.front().rate_text();
    return text + ". Muestre un documento (Ctrl+C para salir)\u2026";
}

// Prints what changed in the merged fields of a valid document since they were last shown: the rows
// whose stored value differs (every row against an empty `shown`), then what is still missing.
void print_changes(const FieldMap& fields, const FieldMap& shown, bool header, std::FILE* out,
                   std::FILE* err) {
    if (header)
        write_line(err, "--- Documento ---");
    for (const fields::DisplayRow& row : fields::ordered_fields(fields)) {
        // Stored values, not display texts: "F" and a later "Femenino (F)" reading are not the same.
        const FieldValue* before = shown.find(row.key);
        const FieldValue* now = fields.find(row.key);
        if (!before || !now || !(*before == *now))
            write_line(out, (row.label + QStringLiteral(": ") + row.value).toStdString());
    }
    // The document is valid here, so validation is never named as missing.
    const QStringList missing = fields::missing_fields(fields, true);
    if (missing.isEmpty())
        write_line(err, "Datos completos.");
    else
        write_line(err, ("Faltan datos: " + fields::missing_labels(missing).join(QStringLiteral(", ")) +
                         " (sigo analizando)")
                            .toStdString());
}

// Scans the newest frame again and again until an interrupt. An interrupt is looked for before every
// turn, during the wait for a first frame and once a scan returns; the rest of an interrupted turn is
// not done.
void run(const camera::Camera& cam, const ScanFn& scan, const platform::InterruptScope& scope, std::FILE* out,
         std::FILE* err) {
    scanner::LiveAggregator agg;
    session::DocumentSession session;
    FieldMap shown;
    while (!scope.requested()) {
        // A camera that stopped delivering keeps its last frame, which is scanned again.
        const cv::Mat frame = cam.frame().image;
        if (frame.empty()) {
            _wait(scope, kNoFrameWait);
            continue;
        }
        const scanner::ScanResultPtr result = scan(frame);
        if (scope.requested())
            break;
        // A live MRZ that fails its checks is voted with the recent failing readings: each frame tends
        // to misread other characters, and the vote often passes where no single frame did.
        if (result && result->mrz && !result->mrz->valid())
            result->mrz = agg.add(result->mrz);
        const session::Events events = session.add(result);
        if (events.contains(session::Event::NEW)) {
            // The stored readings belong to the previous document (this one's was voted against them
            // already), and the new document is printed whole.
            agg.reset();
            shown.clear();
        }
        FieldMap fields = session.fields();
        if (session.valid() && !(fields == shown)) {
            print_changes(fields, shown,
                          events.contains(session::Event::VALID) || events.contains(session::Event::NEW), out,
                          err);
            shown = std::move(fields);
        }
    }
}

} // namespace

bool _wait(const platform::InterruptScope& scope, double seconds) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    constexpr steady_clock::duration slice = milliseconds(5);
    while (!scope.requested()) {
        const auto now = steady_clock::now();
        if (now >= end)
            return false;
        std::this_thread::sleep_for(std::min(slice, end - now));
    }
    return true;
}

int _console_loop(int index, const camera::CaptureSystem& sys, const ScanFn& scan, std::FILE* out,
                  std::FILE* err) {
    // Declared before the camera so that it outlives the camera's release: Ctrl+C belongs to the loop
    // from the banner until the camera is free. Before that (probing, opening) it ends the program.
    std::optional<platform::InterruptScope> scope;

    const std::vector<camera::CameraMode> modes = camera::probe_modes(index, sys);
    std::optional<camera::CameraMode> mode;
    if (!modes.empty())
        mode = modes.front();
    // Its destructor releases the device on every way out of here, an error included.
    camera::Camera cam(index, mode, sys);

    write_line(err, banner(index, cam, modes));
    scope.emplace();
    run(cam, scan, *scope, out, err);
    return 0;
}

int _console_loop(int index) {
    return _console_loop(
        index, camera::system_capture(), [](const cv::Mat& frame) { return scanner::scan_frame(frame); },
        stdout, stderr);
}

} // namespace docuvio::cli
