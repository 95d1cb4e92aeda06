/*
 * Runs the main window: it opens cameras, polls frames, starts scans and merges their results into
 * one reading. Slow work runs on detached threads that use their own arguments and answer through
 * BridgeLink, so window state is touched on the window thread alone. A timer drives _tick, which
 * tracks the document, repaints the preview and starts automatic scans; _handle_result merges each
 * outcome and then starts a waiting manual scan. The flags opening and busy allow one camera
 * opening and one scan at a time, and _reading_no tells results of a discarded reading from
 * current ones.
 */
#include "docuvio/desktop/main_window.h"

#include "docuvio/console/cli.h"
#include "docuvio/console/errors.h"
#include "docuvio/console/image_mode.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/preview.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/desktop/settings_page.h"
#include "docuvio/desktop/style.h"
#include "docuvio/engine/docdetect.h"
#include "docuvio/engine/fields.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <thread>

namespace docuvio::gui {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// Rates for display: no decimals, an exact half to the even neighbour.
QString whole(double value) { return QString::number(std::nearbyint(value), 'f', 0); }

// An error as the status shows it; memory or threads running out in Spanish words, not the C++ type's.
QString message_of(const std::exception& e) {
    // A shortage text takes precedence over what(), which is the fallback for other errors.
    const std::optional<std::string> shortage = cli::resource_shortage(e);
    return QString::fromUtf8(shortage ? shortage->c_str() : e.what());
}

// The image of a file chosen in the dialog, read as raw bytes so that any file name opens.
std::optional<cv::Mat> read_image(const QString& path) {
#ifdef _WIN32
    return cli::read_image_file(path.toStdString()).image; // taken as UTF-8 there
#else
    return cli::read_image_file(QFile::encodeName(path).toStdString()).image;
#endif
}

// The opener: measures the modes when none are known, opens the chosen one and hands the camera to
// the window. Runs on a worker thread and uses only what it was given.
void open_camera_worker(std::shared_ptr<BridgeLink> link, camera::CaptureSystem cameras, int index,
                        std::string choice, CameraModes given) {
    CameraPtr cam;
    CameraModes modes;
    std::optional<QString> error;
    try {
        // Known modes are reused, which spares the measurement; an empty list asks for it.
        modes = given.empty() ? camera::probe_modes(index, cameras) : given;
        std::optional<camera::CameraMode> mode;
        for (const auto& m : modes)
            if (m.label() == choice) {
                mode = m;
                break;
            }
        // A choice that matches no label, such as the automatic entry, takes the first mode. With
        // no modes at all, the camera is opened without one.
        if (!mode && !modes.empty())
            mode = modes.front();
        cam = std::make_shared<camera::Camera>(index, mode, cameras);
    } catch (const std::exception& e) {
        error = message_of(e);
    } catch (...) {
        error = QString();
    }
    // A failed opening gives the window back the modes it had. If it had none, the list stays
    // empty and the next opening measures again.
    if (error) {
        cam.reset();
        modes = std::move(given);
    }
    // When the window is gone the camera is not handed over and is released here, with `cam`.
    link->with([&](Bridge& b) { emit b.camera_ready(cam, modes, error); });
}

// Catches everything, because an exception leaving a thread ends the process, and because the
// window stays busy until an outcome arrives.
void scan_worker(std::shared_ptr<BridgeLink> link, ScanFunction scan, cv::Mat image, std::optional<Quad> quad,
                 bool live) {
    ScanOutcome outcome;
    try {
        // A null result is replaced by an empty one, since _handle_result dereferences it when
        // there is no error.
        outcome.result = scan(image, quad, live);
        if (!outcome.result)
            outcome.result = std::make_shared<scanner::ScanResult>();
    } catch (const std::exception& e) {
        outcome.error = message_of(e);
    } catch (...) {
        outcome.error = QString();
    }
    link->with([&](Bridge& b) { emit b.scan_done(outcome, live); });
}

} // namespace

// The link and its connections are made before any worker can start, and the pages before the
// first camera opening, which reads their combo boxes.
MainWindow::MainWindow(int camera_index, WindowServices services)
    : QMainWindow(nullptr), services_(std::move(services)) {
    setWindowTitle(u8(APP_NAME));
    setWindowIcon(app_icon());
    resize(1440, 860);
    setMinimumSize(1180, 700);

    _last_scan = -std::numeric_limits<double>::infinity(); // the first automatic scan is due at once
    _view_t0 = now();

    bridge = new Bridge(this);
    link_ = std::make_shared<BridgeLink>(bridge);
    // Signals are emitted on worker threads; the queued connection moves the slots, which change
    // widgets, to the window thread.
    connect(bridge, &Bridge::scan_done, this, &MainWindow::_handle_result, Qt::QueuedConnection);
    connect(bridge, &Bridge::camera_ready, this, &MainWindow::_camera_ready, Qt::QueuedConnection);

    auto* central = new QWidget;
    setCentralWidget(central);
    auto* lay = new QHBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(_build_sidebar());

    stack = new QStackedWidget;
    scanner = new ScannerPage(this);
    settings = new SettingsPage(this);
    // Same order as the sidebar entries, whose row number is used directly as the page index.
    stack->addWidget(scanner);
    stack->addWidget(settings);
    lay->addWidget(stack, 1);
    connect(sidebar, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);

    // An index out of range is brought to the nearest slot: -1 selects the first.
    settings->cam_combo->setCurrentIndex(std::clamp(camera_index, 0, CAMERA_SLOTS - 1));

    // The OCR engine takes a while to load: load it while the window comes up. A failure here is
    // reported by the first scan, which asks for the engine again.
    std::thread([preload = services_.preload] {
        try {
            if (preload)
                preload();
        } catch (...) {
        }
    }).detach();

    // Lets the event loop show the window first; being tied to the window, the call is dropped if
    // the window goes away sooner.
    _schedule(this, 150, [this] { start_camera(); });

    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &MainWindow::_tick);
    // Polls faster than frames arrive, up to about 250 times a second; a tick without a new frame
    // returns early.
    timer->start(4);
}

// Cutting the link comes first: it waits for an emission in progress, and later ones are refused.
// Workers may outlive the window because they share ownership of the link, not of the bridge.
MainWindow::~MainWindow() {
    link_->cut();
    timer->stop();
    _release_camera();
}

QWidget* MainWindow::_build_sidebar() {
    auto* wrap = new QWidget;
    wrap->setObjectName("SideBarWrap");
    wrap->setAttribute(Qt::WA_StyledBackground, true);
    wrap->setFixedWidth(240);
    auto* lay = new QVBoxLayout(wrap);
    lay->setContentsMargins(0, 24, 0, 18);
    lay->setSpacing(0);

    auto* brand = new QHBoxLayout;
    brand->setContentsMargins(24, 0, 20, 18);
    brand->setSpacing(12);
    auto* logo = new QLabel;
    // A missing file gives a null pixmap, and the label is left blank.
    const QPixmap pix(QDir(ASSETS()).filePath("NubralLogo-white-128.png"));
    if (!pix.isNull())
        logo->setPixmap(pix.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    brand->addWidget(logo);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    words->addWidget(_named_label("NUBRAL", "Brand"));
    words->addWidget(_named_label("Docuvio", "BrandSub"));
    brand->addLayout(words);
    brand->addStretch();
    lay->addLayout(brand);

    sidebar = new QListWidget;
    sidebar->setObjectName("SideBar");
    sidebar->addItem(u8("\U0001FAAA  Escáner"));
    sidebar->addItem(u8("\u2699\uFE0F  Ajustes"));
    sidebar->setCurrentRow(0);
    lay->addWidget(sidebar, 1);

    auto* footer = _named_label(u8("\U0001F512 No se guardan datos\nv") + u8(cli::kVersion), "SideFooter");
    footer->setContentsMargins(24, 0, 20, 0);
    lay->addWidget(footer);
    return wrap;
}

// ---- Camera opening, detection and closing ----

void MainWindow::start_camera(bool reprobe) {
    // Stays set until _camera_ready runs, so requests made meanwhile are ignored.
    if (opening)
        return;
    opening = true;
    // The device is let go before the worker tries to open it again.
    _release_camera();
    const QVariant data = settings->cam_combo->currentData();
    const int index = data.isValid() ? data.toInt() : 0;
    // Cleared modes make the worker measure; otherwise it reuses the list.
    if (reprobe)
        modes.clear();
    const QString choice = settings->mode_combo->currentText();
    scanner->set_status(modes.empty() ? u8("Midiendo los FPS reales de la cámara…") : u8("Abriendo cámara…"));
    scanner->cam_info->clear();
    // The thread gets copies of the choice and the modes, so it never reads widgets or members.
    std::thread(open_camera_worker, link_, services_.cameras, index, choice.toStdString(), modes).detach();
}

void MainWindow::_camera_ready(const CameraPtr& cam, const CameraModes& given,
                               const std::optional<QString>& error) {
    link_->arrived();
    opening = false;
    modes = given;

    QComboBox* combo = settings->mode_combo;
    const QString chosen = combo->currentText();
    {
        // Refilling moves the current index; with signals blocked, no listener takes that for a
        // choice by the user.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItem(u8(AUTO_MODE));
        for (const auto& m : modes)
            combo->addItem(QString::fromStdString(m.label()));
        // findText gives -1 when the earlier choice is no longer offered, which max turns into
        // entry 0, the automatic one.
        combo->setCurrentIndex(std::max(0, combo->findText(chosen, Qt::MatchExactly)));
    }

    if (!cam) {
        _show_camera_error(error.value_or(QString()));
        return;
    }
    camera = cam;
    const auto [w, h] = camera->resolution();
    scanner->cam_info->setText(u8("Cámara %1 · %2x%3 · MJPG").arg(camera->index()).arg(w).arg(h));
    scanner->set_status(u8("Esperando documento…"));
}

void MainWindow::detect_cameras() {
    if (opening)
        return;
    scanner->set_status(u8("Buscando cámaras…"));
    // Painted before the window blocks in the listing below.
    QCoreApplication::processEvents();
    // Checked again because processEvents may have run a pending start_camera, whose worker now
    // owns the opening.
    if (opening)
        return;
    // The listing tries the cameras, so the window must not hold one of them.
    _release_camera();
    // Trying a camera can fail outright (the capture module cannot be loaded): that error must not
    // leave this slot. Nothing is found then, and the user is told why, as for a camera that does not
    // open.
    std::vector<int> found;
    std::optional<QString> error;
    try {
        found = camera::list_cameras(CAMERA_SLOTS, services_.cameras);
    } catch (const std::exception& e) {
        error = message_of(e);
    } catch (...) {
        error = QString();
    }

    QComboBox* combo = settings->cam_combo;
    combo->clear();
    // With nothing found the list still offers camera 0, so it is never left without an entry.
    for (int index : found.empty() ? std::vector<int>{0} : found)
        combo->addItem(u8("Cámara %1").arg(index), index);
    combo->setCurrentIndex(0);

    // A found camera is opened with reprobe, as the known modes may belong to a different one.
    if (error)
        _show_camera_error(*error);
    else if (!found.empty())
        start_camera(true);
    else
        scanner->set_status(u8("No se ha encontrado ninguna cámara"), "err");
}

void MainWindow::_show_camera_error(const QString& error) {
    scanner->preview->show_text(u8(PREVIEW_NO_CAMERA));
    scanner->set_status(error + u8(". Puede usar «Abrir imagen…»."), "err");
}

void MainWindow::_release_camera() {
    if (!camera)
        return;
    // Released explicitly, because another holder of the shared pointer could keep the object
    // alive after the reset. Without a camera the method does nothing, so it can be called
    // repeatedly.
    camera->release();
    camera.reset();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Stopped first, so that no tick follows the release; the reading is discarded as well.
    timer->stop();
    _release_camera();
    session.reset();
    event->accept();
}

// ---- Frame loop ----

QString _heads_up(cv::Size frame, double camera_fps, double view_fps) {
    // For 1920x1080 at 29.97 and 30.5 this gives "1920x1080   CAM 30 fps   VISTA 30 fps", as 30.5
    // goes to the even 30.
    return QString("%1x%2   CAM %3 fps   VISTA %4 fps")
        .arg(frame.width)
        .arg(frame.height)
        .arg(whole(camera_fps), whole(view_fps));
}

void MainWindow::_tick() {
    // While an opened image is on show, live frames must not paint over it.
    if (!camera || frozen)
        return;
    const camera::Camera::Frame f = camera->frame_if_new(_last_seq);
    // Frames already handled are skipped, so the view rate counts new frames and not timer ticks.
    if (f.image.empty() || f.seq == _last_seq)
        return;
    _last_seq = f.seq;
    _count_view_fps();
    const std::optional<Quad> quad = _track_document(f.image);

    // The smoothed outline is drawn if this frame has a document or one was seen moments ago,
    // which bridges single missed detections without flicker.
    scanner->preview->show_frame(f.image, quad || _quad_visible() ? _quad_smooth : std::nullopt,
                                 session.valid(), _heads_up(f.image.size(), camera->fps(), _view_fps),
                                 session.empty());

    // The scan gets the outline found in this very frame, not the smoothed one, which lags behind
    // a moving document.
    if (settings->auto_scan->isChecked() && !busy && now() - _last_scan > _scan_interval())
        _start_scan(f.image, true, quad);
}

void MainWindow::_count_view_fps() {
    ++_view_n;
    const double dt = now() - _view_t0;
    // Averages over at least a second: 45 frames in 1.5 s give 30.
    if (dt >= 1.0) {
        _view_fps = _view_n / dt;
        _view_n = 0;
        _view_t0 = now();
    }
}

std::optional<Quad> MainWindow::_track_document(const cv::Mat& frame) {
    const std::optional<Quad> quad = docdetect::find_document(frame);
    // The smoothed outline and its time are kept, so _quad_visible can go on showing it briefly.
    if (!quad)
        return std::nullopt;
    bool jumped = !_quad_smooth;
    if (_quad_smooth) {
        // The same bound for x and y: a move of more than 12 % of the width restarts the smoothing.
        const double bound = 0.12 * frame.cols;
        // One corner beyond the bound on either axis is enough; in a frame 1280 wide the bound is
        // 153.6 pixels.
        for (int i = 0; i < 4 && !jumped; ++i)
            jumped = std::abs((*quad)[i].x - (*_quad_smooth)[i].x) > bound ||
                     std::abs((*quad)[i].y - (*_quad_smooth)[i].y) > bound;
    }
    if (jumped) {
        // Taken as found, since blending with a distant outline would make it glide across the
        // picture.
        _quad_smooth = quad;
    } else {
        for (int i = 0; i < 4; ++i) {
            auto& s = (*_quad_smooth)[i];
            // The new position weighs 0.55: a corner at 100 that is now found at 110 moves to
            // 105.5.
            s.x = float(0.55 * (*quad)[i].x + 0.45 * s.x);
            s.y = float(0.55 * (*quad)[i].y + 0.45 * s.y);
        }
    }
    _quad_seen = now();
    return quad;
}

// False before the first detection and from 0.35 s after the latest one.
bool MainWindow::_quad_visible() const { return _quad_smooth && now() - _quad_seen < 0.35; }

double MainWindow::_scan_interval() const {
    // Seconds between the starts of automatic scans: short while data is missing, longer once the
    // reading is complete. A scan that takes longer delays the next one, because busy must clear
    // first.
    if (session.empty())
        return 0.2;
    return fields::missing_fields(session.fields(), session.valid()).isEmpty() ? 1.0 : 0.2;
}

// ---- Scans ----

void MainWindow::_start_scan(const cv::Mat& frame, bool live, const std::optional<Quad>& quad) {
    // Cleared by _handle_result; callers check it beforehand, since this method does not.
    busy = true;
    _last_scan = now();
    // Remembers which reading the scan belongs to, for the comparison when its result arrives.
    _scan_reading_no = _reading_no;
    // Copying a cv::Mat shares its pixels, so they must not be written to while the scan runs.
    std::thread(scan_worker, link_, services_.scan, frame, quad, live).detach();
}

void MainWindow::_handle_result(const ScanOutcome& outcome, bool live) {
    link_->arrived();
    busy = false;
    // A scan that began before the reading was discarded belongs to the previous document: merging
    // it would carry that document's data into the new, empty reading.
    const bool stale = _scan_reading_no != _reading_no;
    // Nothing is shown or merged, not even an error, but a waiting scan below still starts.
    if (stale) {
    } else if (outcome.error) {
        scanner->set_status(u8("Error al analizar: ") + *outcome.error, "err");
    } else if (!(frozen && live)) {
        const scanner::ScanResultPtr& res = outcome.result;
        // A live MRZ that is not valid is replaced by what the aggregator returns, before the
        // session sees it. Valid ones and those of manual scans go in as read.
        if (live && res->mrz && !res->mrz->valid())
            res->mrz = aggregator.add(res->mrz);
        const session::Events events = session.add(res);
        // What was gathered from the previous document must not mix with the new one, and the page
        // is cleared before show_session fills it.
        if (events.contains(session::Event::NEW)) {
            aggregator.reset();
            scanner->clear();
        }
        if (events.contains(session::Event::VALID) && services_.beep)
            services_.beep();
        scanner->show_session(session);
        _update_status(live);
    }

    // Runs after errors and stale results too, so a request is not lost. It is taken out of
    // _pending before the start, which leaves room for a newer one.
    if (_pending) {
        PendingScan next = std::move(*_pending);
        _pending.reset();
        // Set again because the result just handled may have replaced the status.
        scanner->set_status(next.status, "accent");
        _start_scan(next.image, false);
    }
}

void MainWindow::_update_status(bool live) {
    QStringList missing = fields::missing_fields(session.fields(), session.valid());
    // Validation has its own branches below, so it must neither block the complete state nor be
    // listed as missing data.
    missing.removeAll(fields::VALIDATION);
    if (session.valid() && missing.isEmpty())
        scanner->set_status(u8("✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro."), "ok");
    else if (session.valid())
        scanner->set_status(u8("Documento validado, pero faltan datos: ") +
                                fields::missing_labels(missing).join(", ") +
                                u8(". Sigo analizando: muestre la otra cara o acerque el documento."),
                            "accent");
    else if (session.main())
        scanner->set_status(u8("MRZ detectada con errores de lectura. Mantenga el documento quieto…"),
                            "warn");
    else if (!session.empty())
        scanner->set_status(u8("Leyendo datos impresos… Muestre la cara con la MRZ (<<<) o el código de "
                               "barras para validar el documento."),
                            "warn");
    else if (!live)
        scanner->set_status(u8("No se encontró ningún documento en la imagen."), "warn");
    else
        scanner->set_status(u8("Buscando documento…"));
}

// ---- Manual actions ----

void MainWindow::_request_manual_scan(const cv::Mat& image, const QString& status) {
    scanner->set_status(status, "accent");
    // A single request waits: a newer one replaces it, and _handle_result starts it once the
    // running scan ends.
    if (busy)
        _pending = PendingScan{image, status};
    else
        _start_scan(image, false);
}

void MainWindow::scan_now() {
    cv::Mat image;
    if (camera)
        image = camera->frame().image;
    if (image.empty()) {
        services_.message(this, MessageKind::Warning, u8("No hay imagen de cámara."));
        return;
    }
    // Resumes the live preview after an opened image. The reading is kept, so the capture adds to
    // it.
    frozen = false;
    _request_manual_scan(image, u8("Analizando captura a fondo (todas las orientaciones)…"));
}

void MainWindow::open_image() {
    const QString path = services_.choose_image(this);
    // An empty path means no file was chosen, and everything stays as it was.
    if (path.isEmpty())
        return;
    const std::optional<cv::Mat> image = read_image(path);
    // Tested before new_scan, so an unreadable file does not cost the user the current reading.
    if (!image) {
        services_.message(this, MessageKind::Critical, u8("No se pudo leer la imagen."));
        return;
    }
    // Must come before the two steps below: it clears frozen and drops any waiting scan.
    new_scan();
    frozen = true;
    scanner->preview->show_frame(*image, docdetect::find_document(*image));
    _request_manual_scan(*image, u8("Analizando imagen…"));
}

void MainWindow::new_scan() {
    frozen = false;
    // Makes a running scan stale: one begun under number 4 is dropped when it ends under 5, while
    // a scan started from now on carries 5. busy stays set until that old result arrives.
    ++_reading_no;
    _pending.reset(); // a capture asked for the discarded document
    session.reset();
    aggregator.reset();
    scanner->clear();
    // With a camera the next frame repaints the preview; without one nothing would, and the
    // discarded document would stay on screen.
    if (!camera && !scanner->preview->pixmap().isNull())
        scanner->preview->show_text(u8(opening ? PREVIEW_STARTING : PREVIEW_NO_CAMERA));
    scanner->set_status(u8("Buscando documento…"));
}

} // namespace docuvio::gui
