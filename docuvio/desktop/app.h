#pragma once
// The desktop program: sets up the Qt application (identity, icon, dark look) and runs the main
// window until it is closed.
namespace docuvio::gui {

// Shows the main window on camera `camera_index` and returns the event loop's exit code once the
// window has been closed. Takes over an existing QApplication, or creates one from `argc`/`argv`,
// which must outlive the call.
int run(int camera_index, int& argc, char** argv);

} // namespace docuvio::gui
