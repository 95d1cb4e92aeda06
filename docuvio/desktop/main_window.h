#pragma once
// The desktop application's window: sidebar and pages, the open camera, the merged reading of the
// current document, the frame loop that outlines the document and scans it automatically, and the
// manual actions. Everything here lives on the window thread; workers reach it only through `bridge`.
#include "docuvio/console/camera.h"
#include "docuvio/desktop/bridge.h"
#include "docuvio/desktop/window_actions.h"
#include "docuvio/engine/live.h"
#include "docuvio/engine/quad.h"
#include "docuvio/engine/scan_result.h"
#include "docuvio/engine/session.h"

#include <QMainWindow>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QStackedWidget;
class QTimer;

namespace docuvio::gui {

class ScannerPage;
class SettingsPage;

// Reads one image: `quad` is the document outline already found in it, or none; `live` marks a
// camera frame of the automatic loop (upright readings only, weak zones voted with earlier frames).
using ScanFunction =
    std::function<scanner::ScanResultPtr(const cv::Mat& image, const std::optional<Quad>& quad, bool live)>;

enum class MessageKind { Warning, Critical };

// What the window takes from the world, replaceable as a whole by tests.
struct WindowServices {
    ScanFunction scan;
    camera::Clock clock;           // monotonic seconds: scan pacing, outline visibility, view rate
    std::function<void()> beep;    // the first valid reading of a document
    camera::CaptureSystem cameras; // where camera devices come from
    std::function<void()> preload; // creates the OCR engine ahead of the first scan
    // The image file to open, or an empty text when the user cancels.
    std::function<QString(QWidget* parent)> choose_image;
    // A modal message box titled with the application name.
    std::function<void(QWidget* parent, MessageKind kind, const QString& text)> message;

    // The scan engine, the steady clock, the system beep, the real cameras and Qt's dialogs.
    static WindowServices standard();
};

class MainWindow : public QMainWindow, public WindowActions {
public:
    // Builds the window without showing it; the first camera opening follows 150 ms later, from the
    // event loop. `camera_index` picks the entry of the camera list (clamped to the CAMERA_SLOTS offered).
    explicit MainWindow(int camera_index = 0, WindowServices services = WindowServices::standard());
    ~MainWindow() override;

    // The page actions.
    void open_image() override;
    void new_scan() override;
    void scan_now() override;
    void detect_cameras() override;
    void start_camera(bool reprobe = false) override;

    // The frame loop, run by `timer` every 4 ms.
    void _tick();
    void _count_view_fps();
    std::optional<Quad> _track_document(const cv::Mat& frame);
    bool _quad_visible() const;

    // Scans: one in flight at a time.
    void _start_scan(const cv::Mat& frame, bool live, const std::optional<Quad>& quad = std::nullopt);
    void _handle_result(const ScanOutcome& outcome, bool live);

    // Window state, read and written on the window thread only.
    CameraPtr camera;
    CameraModes modes;
    bool frozen = false;  // a still image from a file is shown
    bool busy = false;    // a scan is in flight
    bool opening = false; // a camera opening is in flight
    scanner::LiveAggregator aggregator;
    session::DocumentSession session;
    std::optional<Quad> _quad_smooth;
    double _quad_seen = 0.0;
    std::int64_t _last_seq = -1;
    double _view_fps = 0.0;
    int _view_n = 0;
    double _view_t0;

    // A manual scan asked for while another scan was in flight: it starts when that one's outcome
    // has been handled, so that two scans never share the one OCR engine.
    struct PendingScan {
        cv::Mat image;
        QString status;
    };
    std::optional<PendingScan> _pending;

    Bridge* bridge;
    QStackedWidget* stack;
    ScannerPage* scanner;
    SettingsPage* settings;
    QListWidget* sidebar;
    QTimer* timer;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* _build_sidebar();
    double now() const { return services_.clock(); }

    // Camera opening and release.
    void _camera_ready(const CameraPtr& cam, const CameraModes& modes, const std::optional<QString>& error);
    void _release_camera();
    // "Sin cámara" in the preview and the error with the hint to open an image in the status.
    void _show_camera_error(const QString& error);

    double _scan_interval() const;
    void _update_status(bool live);
    // Starts the manual scan of `image` now, or once the scan in flight has ended.
    void _request_manual_scan(const cv::Mat& image, const QString& status);

    double _last_scan;
    // Counts the discarded readings; a scan's outcome counts only for the reading it began in.
    std::uint64_t _reading_no = 0;
    std::uint64_t _scan_reading_no = 0;

    WindowServices services_;
    std::shared_ptr<BridgeLink> link_;
};

} // namespace docuvio::gui
