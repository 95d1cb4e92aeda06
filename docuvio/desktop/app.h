#pragma once
// The desktop program: sets up the Qt application (identity, icon, dark look) and runs the main
// window until it is closed.
namespace docuvio::gui {

// What the program says, on standard error, before it ends with code 1 when the window system
// cannot be reached: no display to show the window on, or a platform that does not start.
inline constexpr char NO_DISPLAY[] =
    "docuvio: no se puede abrir la ventana sin una pantalla gráfica; use --image, --cli o --selftest";

// Shows the main window on camera `camera_index` and returns the event loop's exit code once the
// window has been closed. Takes over an existing QApplication, or creates one from `argc`/`argv`,
// which must outlive the call; when that fails for want of a display, writes NO_DISPLAY and ends
// the process with code 1.
int run(int camera_index, int& argc, char** argv);

} // namespace docuvio::gui
