#pragma once
// The window's signal object: worker threads (scans, camera openings) hand their outcomes to the
// window thread through it, and through nothing else. Both signals are connected queued, so a slot
// runs later on the window thread, in the order of emission.
#include "docuvio/console/camera.h"
#include "docuvio/engine/scan_result.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace docuvio::gui {

// What one scan gave: a reading, or the message of the error that ended it.
struct ScanOutcome {
    scanner::ScanResultPtr result{};
    std::optional<QString> error{};
};

// An opened camera on its way to the window. Shared so that a camera whose delivery is dropped (the
// window gone, the event loop ended) is released by whoever lets go of it last.
using CameraPtr = std::shared_ptr<camera::Camera>;
using CameraModes = std::vector<camera::CameraMode>;

class Bridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void scan_done(docuvio::gui::ScanOutcome outcome, bool live);
    void camera_ready(docuvio::gui::CameraPtr camera, docuvio::gui::CameraModes modes,
                      std::optional<QString> error);
};

// How a worker reaches the bridge: cut by the window before it goes away, so that a worker that
// finishes later drops its outcome instead of touching a destroyed object.
class BridgeLink {
public:
    explicit BridgeLink(Bridge* bridge) : bridge_(bridge) {}

    // Runs `emit_to(bridge)` while the window exists; false when it no longer does.
    template <class F> bool with(F&& emit_to) {
        std::lock_guard guard(lock_);
        if (!bridge_)
            return false;
        emit_to(*bridge_);
        return true;
    }

    void cut() {
        std::lock_guard guard(lock_);
        bridge_ = nullptr;
    }

    // Called by the window thread as each delivery arrives. The queued delivery already comes after
    // the emission, through Qt's event queue, whose locks ThreadSanitizer cannot see; taking the lock
    // the emission was made under states that order where the tool sees it.
    void arrived() { std::lock_guard guard(lock_); }

private:
    std::mutex lock_;
    Bridge* bridge_;
};

} // namespace docuvio::gui

Q_DECLARE_METATYPE(docuvio::gui::ScanOutcome)
Q_DECLARE_METATYPE(docuvio::gui::CameraPtr)
Q_DECLARE_METATYPE(docuvio::gui::CameraModes)
Q_DECLARE_METATYPE(std::optional<QString>)
