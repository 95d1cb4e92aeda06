#pragma once
// The console camera mode: reads documents from a camera without a window, printing the merged fields
// of a document on standard output once its reading is valid and again whenever they change.
#include "docuvio/console/camera_device.h"
#include "docuvio/console/image_mode.h"

#include <cstdio>

namespace docuvio::cli {

// Measures and opens camera `camera`, then scans its newest frame again and again until Ctrl+C, which
// releases the camera and returns 0. Field lines go to `out`, the banner, document headers and status
// lines to `err`, each pushed out at once. A camera that does not open throws "No se pudo abrir la
// cámara <index>" before anything is written; any other error releases the camera and propagates.
int _console_loop(int camera, const camera::CaptureSystem& sys, const ScanFn& scan, std::FILE* out,
                  std::FILE* err);

// The loop on the system's cameras, with live scans of the scan engine, on standard output and standard
// error.
int _console_loop(int camera);

} // namespace docuvio::cli
