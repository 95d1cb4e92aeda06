#pragma once
// What the pages ask of the main window: the operations behind their buttons and lists. The main
// window implements it; the pages hold it without owning it.

namespace docuvio::gui {

class WindowActions {
public:
    virtual ~WindowActions() = default;

    // Scanner page header.
    virtual void open_image() = 0;
    virtual void new_scan() = 0;
    virtual void scan_now() = 0;

    // Settings page: list the devices again; open the chosen camera, measuring its modes anew
    // with `reprobe`.
    virtual void detect_cameras() = 0;
    virtual void start_camera(bool reprobe = false) = 0;
};

} // namespace docuvio::gui
