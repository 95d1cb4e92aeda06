// The main window driven offscreen: fake cameras, a scripted scan engine, a hand-moved clock.
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/main_window.h"
#include "docuvio/desktop/preview.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/desktop/settings_page.h"
#include "docuvio/engine/docdetect.h"
#include "qt_app.h"
#include "specimen.h"
#include "support/card.h"
#include "support/fake_capture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <variant>

namespace docuvio::gui {
namespace {

using fakes::eventually;
using fakes::FakeCameras;
using fakes::FakeDevice;
using fakes::Read;
using testing::qt_app;
using testing::reading;
using testing::specimen;

// Stands in for the scan engine: answers from a script (an empty reading once it runs out), records
// what it was asked, can hold scans in flight until released, and notes whenever two scans run at once.
class ScriptedScan {
public:
    struct Call {
        cv::Size size;
        std::optional<Quad> quad;
        bool live;
    };
    using Answer = std::variant<scanner::ScanResult, std::string>; // a reading, or an error message

    void answer(Answer a) {
        std::lock_guard g(m_);
        script_.push_back(std::move(a));
    }
    // While held, every scan waits for a `release`.
    void hold() {
        std::lock_guard g(m_);
        held_ = true;
    }
    void release(int scans = 1) {
        std::lock_guard g(m_);
        permits_ += scans;
        cv_.notify_all();
    }
    void let_go() {
        std::lock_guard g(m_);
        held_ = false;
        cv_.notify_all();
    }
    std::vector<Call> calls() const {
        std::lock_guard g(m_);
        return calls_;
    }
    // Waits until `n` scans have been entered.
    bool entered(std::size_t n) const {
        return eventually([&] { return calls().size() >= n; });
    }
    int waiting() const {
        std::lock_guard g(m_);
        return waiting_;
    }
    std::atomic<int> overlaps{0};

    static ScanFunction fn(const std::shared_ptr<ScriptedScan>& self) {
        return [self](const cv::Mat& image, const std::optional<Quad>& quad, bool live) {
            return self->run(image, quad, live);
        };
    }

private:
    scanner::ScanResultPtr run(const cv::Mat& image, const std::optional<Quad>& quad, bool live) {
        if (inside_.fetch_add(1) != 0)
            ++overlaps;
        struct Leave {
            std::atomic<int>& n;
            ~Leave() { --n; }
        } leave{inside_};
        std::unique_lock g(m_);
        calls_.push_back({image.size(), quad, live});
        ++waiting_;
        cv_.wait(g, [&] { return !held_ || permits_ > 0; });
        --waiting_;
        if (held_)
            --permits_;
        Answer a = scanner::ScanResult{};
        if (!script_.empty()) {
            a = std::move(script_.front());
            script_.pop_front();
        }
        g.unlock();
        if (auto* error = std::get_if<std::string>(&a))
            throw std::runtime_error(*error);
        return reading(std::get<scanner::ScanResult>(std::move(a)));
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Answer> script_;
    std::vector<Call> calls_;
    bool held_ = false;
    int permits_ = 0;
    int waiting_ = 0;
    std::atomic<int> inside_{0};
};

// Everything a window under test takes from the world.
struct Rig {
    FakeCameras cams;
    std::shared_ptr<ScriptedScan> scan = std::make_shared<ScriptedScan>();
    std::shared_ptr<double> clock = std::make_shared<double>(100.0);
    std::shared_ptr<int> beeps = std::make_shared<int>(0);
    std::shared_ptr<std::vector<QString>> messages = std::make_shared<std::vector<QString>>();
    std::shared_ptr<QString> chosen = std::make_shared<QString>(); // what the file dialog answers
    // The start-up opening and other delayed actions wait here until the test runs them.
    std::vector<std::function<void()>> scheduled;
    ScopedScheduler scheduler{[this](QObject*, int, std::function<void()> f) { scheduled.push_back(f); }};

    Rig() { qt_app(); }

    WindowServices services() {
        return {
            .scan = ScriptedScan::fn(scan),
            .clock = [c = clock] { return *c; },
            .beep = [b = beeps] { ++*b; },
            .cameras = cams.system(),
            .preload = [] {},
            .choose_image = [c = chosen](QWidget*) { return *c; },
            .message =
                [m = messages](QWidget*, MessageKind kind, const QString& text) {
                    m->push_back((kind == MessageKind::Warning ? "warning: " : "critical: ") + text);
                },
        };
    }

    // A window whose timer is stopped: the test calls _tick itself.
    std::unique_ptr<MainWindow> window(int camera_index = 0) {
        auto w = std::make_unique<MainWindow>(camera_index, services());
        w->timer->stop();
        return w;
    }

    void set_time(double t) { *clock = t; }
};

// Lets the queued outcomes of the workers arrive until `done` holds.
bool deliver_until(const std::function<bool()>& done) {
    return eventually([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

bool settle(MainWindow& w) {
    return deliver_until([&] { return !w.busy && !w._pending; });
}

QString status(const MainWindow& w) { return w.scanner->status->text(); }
QString status_style(const MainWindow& w) { return w.scanner->status->styleSheet(); }
QString pill(const char* kind) { return _pill_style(kind, "10pt"); }

// A camera at index 0 that delivers a frame only when the test feeds one; frames show `pictures[n]`
// (grey when none is set), at 1280 x 720.
struct FedCamera {
    cv::Size size{1280, 720};
    std::shared_ptr<std::vector<cv::Mat>> pictures = std::make_shared<std::vector<cv::Mat>>();

    FakeDevice device() const {
        FakeDevice d;
        d.modes = {{size.width, size.height, 30, 30}};
        d.reads = {Read::Frame}; // the read of the opening
        d.then = Read::Fail;     // nothing new until fed
        d.picture = [p = pictures](cv::Size size, std::int64_t n) {
            return std::size_t(n) < p->size() && !(*p)[n].empty()
                       ? (*p)[n]
                       : cv::Mat(size, CV_8UC3, cv::Scalar::all(90));
        };
        return d;
    }
};

// Opens the fed camera straight into the window, as a finished opening would.
void give_camera(Rig& rig, MainWindow& w, const FedCamera& fed) {
    rig.cams.add(0, fed.device());
    w.camera = std::make_shared<camera::Camera>(0, std::nullopt, rig.cams.system());
}

// Delivers one new camera frame and runs a tick on it.
void next_frame(Rig& rig, MainWindow& w) {
    const auto before = w.camera->sequence();
    rig.cams.feed(0, Read::Frame);
    ASSERT_TRUE(eventually([&] { return w.camera->sequence() > before; }));
    w._tick();
}

// Stands in for the page's preview and notes what each call hands it, then paints as usual.
class RecordingPreview : public PreviewLabel {
public:
    struct Painted {
        std::optional<Quad> quad;
        bool success;
        QString hud;
        bool searching;
    };
    std::vector<Painted> painted;

    void show_frame(const cv::Mat& frame, const std::optional<Quad>& quad, bool success, const QString& hud,
                    bool searching) override {
        painted.push_back({quad, success, hud, searching});
        PreviewLabel::show_frame(frame, quad, success, hud, searching);
    }
};

// A photographed passport page written into `dir`, for "Abrir imagen…".
QString passport_file(const QTemporaryDir& dir) {
    const QString path = dir.filePath("pasaporte.png");
    EXPECT_TRUE(cv::imwrite(path.toStdString(), docuvio::testing::place(docuvio::testing::td3_page()).frame));
    return path;
}

scanner::ScanResult passport(std::optional<bool> expired = false, const QStringList& failed = {}) {
    return {.mrz = specimen(expired, failed)};
}

// ---------------------------------------------------------------------------------------------------

TEST(MainWindow, StartsIdleWithTheRequestedCameraAndOpensOnlyWhenScheduled) {
    struct Case {
        int asked;
        int selected;
    };
    for (const Case c : {Case{-3, 0}, Case{9, 4}, Case{2, 2}}) {
        Rig rig;
        auto w = rig.window(c.asked);
        EXPECT_EQ(w->settings->cam_combo->currentIndex(), c.selected) << c.asked;
        EXPECT_FALSE(w->camera);
        EXPECT_TRUE(w->modes.empty());
        EXPECT_FALSE(w->frozen || w->busy || w->opening);
        EXPECT_FALSE(w->_quad_smooth);
        EXPECT_EQ(w->_last_seq, -1);
        EXPECT_EQ(w->_view_t0, 100.0);
        EXPECT_TRUE(w->session.empty());
        EXPECT_TRUE(rig.cams.attempts().empty()); // selecting the entry opened nothing
        ASSERT_EQ(rig.scheduled.size(), 1u);      // the one opening, 150 ms after start
    }

    Rig rig;
    auto w = rig.window();
    EXPECT_EQ(w->windowTitle(), "NUBRAL Docuvio");
    EXPECT_EQ(w->minimumSize(), QSize(1180, 700));
    EXPECT_EQ(w->stack->currentWidget(), w->scanner);
    w->sidebar->setCurrentRow(1);
    EXPECT_EQ(w->stack->currentWidget(), w->settings);
    w->sidebar->setCurrentRow(0);
    EXPECT_EQ(w->stack->currentWidget(), w->scanner);
    bool footer = false;
    for (auto* l : w->findChildren<QLabel*>())
        footer |= l->objectName() == "SideFooter" && l->text() == u8("🔒 No se guardan datos\nv1.0.0");
    EXPECT_TRUE(footer);
}

TEST(MainWindow, FirstOpeningMeasuresThenAModeChoiceReopensWithoutMeasuring) {
    Rig rig;
    FakeDevice d;
    d.modes = {{1280, 720, 30, 30}, {640, 480, 30, 30}};
    rig.cams.add(0, d);
    auto w = rig.window();

    rig.scheduled.at(0)(); // the start-up opening
    EXPECT_TRUE(w->opening);
    EXPECT_EQ(status(*w), u8("Midiendo los FPS reales de la cámara…"));
    w->start_camera(true); // a second request while opening changes nothing
    ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
    ASSERT_TRUE(w->camera);
    QComboBox* modes = w->settings->mode_combo;
    ASSERT_EQ(modes->count(), 3);
    EXPECT_EQ(modes->itemText(0), u8("Auto (máx. FPS)"));
    ASSERT_EQ(w->modes.size(), 2u);
    EXPECT_EQ(w->modes[0].width, 1280); // the larger of equal rates first
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(modes->itemText(i + 1).toStdString(), w->modes[i].label());
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_EQ(w->scanner->cam_info->text(), u8("Cámara 0 · 1280x720 · MJPG"));
    EXPECT_EQ(status(*w), u8("Esperando documento…"));
    EXPECT_EQ(status_style(*w), pill("idle"));
    const auto opened_after_probe = rig.cams.opened().size();

    modes->setCurrentIndex(2);
    w->start_camera();
    EXPECT_FALSE(w->camera); // released before reopening
    EXPECT_EQ(status(*w), u8("Abriendo cámara…"));
    EXPECT_TRUE(w->scanner->cam_info->text().isEmpty());
    ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
    EXPECT_EQ(rig.cams.opened().size(), opened_after_probe + 1); // one opening, no measurement
    EXPECT_EQ(w->scanner->cam_info->text(), u8("Cámara 0 · 640x480 · MJPG"));
    EXPECT_EQ(modes->currentText().toStdString(), w->modes[1].label());
    const auto opened = rig.cams.opened();
    EXPECT_EQ(std::ranges::count_if(opened, [](const auto& a) { return a.releases == 0; }),
              1); // the open one
}

// A camera change measures the new camera's modes; the mode the user chose stays chosen, and opens,
// when the new camera has it, and "Auto" takes its place when it does not.
TEST(MainWindow, TheChosenModeSurvivesACameraChangeWhenTheNewCameraHasIt) {
    Rig rig;
    // 27 fps: a 0.6 s measurement counts 17 frames whatever the fake clock's rounding, so the same
    // mode of two cameras gets the same label.
    FakeDevice first, second, third;
    first.modes = {{1280, 720, 27, 30}, {640, 480, 27, 30}};
    second.modes = {{1920, 1080, 27, 30}, {640, 480, 27, 30}};
    third.modes = {{1280, 720, 27, 30}};
    rig.cams.add(0, first);
    rig.cams.add(1, second);
    rig.cams.add(2, third);
    auto w = rig.window();
    QComboBox* cams = w->settings->cam_combo;
    QComboBox* modes = w->settings->mode_combo;
    const QString small = u8("640x480 · 28 fps");
    // What choosing an entry of the camera list does (its `activated`), then `between` while the
    // opening runs, then the opening's end.
    auto choose_camera = [&](
                             int index, const std::function<void()>& between = [] {}) {
        cams->setCurrentIndex(index);
        w->start_camera(true);
        EXPECT_EQ(status(*w), u8("Midiendo los FPS reales de la cámara…"));
        between();
        ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
    };

    rig.scheduled.at(0)();
    ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
    ASSERT_EQ(modes->itemText(2), small);
    EXPECT_EQ(modes->currentIndex(), 0);

    // The user picks a mode while camera 1 is being measured: the opening in progress refuses it and
    // opens camera 1 in "Auto", but the list keeps the user's entry.
    choose_camera(1, [&] {
        modes->setCurrentIndex(2);
        w->start_camera(); // the mode list's `activated`
    });
    EXPECT_EQ(w->scanner->cam_info->text(), u8("Cámara 1 · 1920x1080 · MJPG"));
    EXPECT_EQ(modes->currentText(), small);

    choose_camera(0); // camera 0 has that mode too: it opens in it and it stays chosen
    EXPECT_EQ(w->scanner->cam_info->text(), u8("Cámara 0 · 640x480 · MJPG"));
    EXPECT_EQ(modes->currentText(), small);

    choose_camera(2); // camera 2 lacks it: "Auto", and its best mode opens
    EXPECT_EQ(modes->count(), 2);
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_EQ(w->scanner->cam_info->text(), u8("Cámara 2 · 1280x720 · MJPG"));
}

TEST(MainWindow, ACameraThatDoesNotOpenLeavesSinCamaraAndAHint) {
    Rig rig; // no device at any index
    auto w = rig.window();
    rig.scheduled.at(0)();
    ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
    EXPECT_FALSE(w->camera);
    EXPECT_EQ(w->scanner->preview->text(), u8("Sin cámara"));
    EXPECT_TRUE(w->scanner->preview->pixmap().isNull());
    EXPECT_EQ(status(*w), u8("No se pudo abrir la cámara 0. Puede usar «Abrir imagen…»."));
    EXPECT_EQ(status_style(*w), pill("err"));
    EXPECT_TRUE(w->scanner->cam_info->text().isEmpty());
    EXPECT_EQ(w->settings->mode_combo->count(), 1);
}

TEST(MainWindow, DetectionRefillsTheCameraListAndReopensTheFirstFound) {
    {
        Rig rig;
        rig.cams.add(0);
        rig.cams.add(2);
        auto w = rig.window();
        w->detect_cameras();
        QComboBox* cams = w->settings->cam_combo;
        ASSERT_EQ(cams->count(), 2);
        EXPECT_EQ(cams->itemText(1), u8("Cámara 2"));
        EXPECT_EQ(cams->itemData(1), QVariant(2));
        EXPECT_EQ(cams->currentIndex(), 0);
        EXPECT_TRUE(w->opening);
        w->detect_cameras(); // refused while opening
        ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
        EXPECT_EQ(w->camera->index(), 0);
        EXPECT_EQ(w->settings->mode_combo->count(), 2);
    }
    Rig rig; // nothing to find
    auto w = rig.window();
    w->detect_cameras();
    EXPECT_FALSE(w->opening);
    ASSERT_EQ(w->settings->cam_combo->count(), 1);
    EXPECT_EQ(w->settings->cam_combo->itemData(0), QVariant(0));
    EXPECT_EQ(status(*w), u8("No se ha encontrado ninguna cámara"));
    EXPECT_EQ(status_style(*w), pill("err"));
}

TEST(MainWindow, WithoutTheCaptureModuleOpeningAndDetectionSayWhyAndFindNoCamera) {
    Rig rig;
    WindowServices services = rig.services();
    services.cameras = fakes::missing_capture_module();
    auto w = std::make_unique<MainWindow>(0, services);
    w->timer->stop();
    const QString said = u8(fakes::MISSING_CAPTURE_MODULE) + u8(". Puede usar «Abrir imagen…».");

    rig.scheduled.at(0)(); // the opening of the start-up, on its worker
    ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
    EXPECT_FALSE(w->camera);
    EXPECT_EQ(status(*w), said);

    // Detection tries the cameras on the window thread itself.
    w->scanner->preview->show_text(u8("otra cosa"));
    w->scanner->set_status(u8("otra cosa"));
    w->detect_cameras();
    EXPECT_FALSE(w->opening);
    EXPECT_FALSE(w->camera);
    EXPECT_EQ(w->scanner->preview->text(), u8("Sin cámara"));
    EXPECT_EQ(status(*w), said);
    EXPECT_EQ(status_style(*w), pill("err"));
    ASSERT_EQ(w->settings->cam_combo->count(), 1);
    EXPECT_EQ(w->settings->cam_combo->itemData(0), QVariant(0));
}

// The window goes away while its opener still measures: the camera opened afterwards is released
// by the opener and the window is never touched.
TEST(MainWindow, ClosingDuringAnOpeningReleasesTheLateCamera) {
    Rig rig;
    FakeDevice d;
    d.reads = {Read::Wait}; // the first read of the measurement stalls until fed
    rig.cams.add(0, d);
    auto w = rig.window();
    w->session.add(reading(passport()));
    rig.scheduled.at(0)();
    ASSERT_TRUE(eventually([&] { return !rig.cams.attempts().empty() && rig.cams.attempts()[0].reading; }));

    w->close();
    EXPECT_FALSE(w->timer->isActive());
    EXPECT_TRUE(w->session.empty());
    w.reset();
    rig.cams.feed(0, Read::Frame);
    ASSERT_TRUE(eventually([&] {
        const auto opened = rig.cams.opened();
        return opened.size() >= 4 &&
               std::ranges::all_of(opened, [](const auto& a) { return a.releases > 0; });
    }));
}

TEST(MainWindow, ClosingStopsTheLoopReleasesTheCameraAndForgetsTheReading) {
    Rig rig;
    FedCamera fed;
    auto w = rig.window();
    w->timer->start(4);
    give_camera(rig, *w, fed);
    w->session.add(reading(passport()));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->timer->isActive());
    EXPECT_FALSE(w->camera);
    EXPECT_TRUE(w->session.empty());
    EXPECT_EQ(rig.cams.opened().back().releases, 1);
}

// ---- Frame loop ----------------------------------------------------------------------------------

TEST(MainWindow, OutlineIsSmoothedRestartedOnJumpsAndOutlivesTheDocumentBriefly) {
    Rig rig;
    auto w = rig.window();
    const cv::Mat page = docuvio::testing::td3_page();
    auto frame_at = [&](cv::Point2f offset) {
        return docuvio::testing::place(page, {.frame_size = {1000, 600}, .offset = offset}).frame;
    };

    const auto first = w->_track_document(frame_at({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(w->_quad_smooth, first);
    EXPECT_EQ(w->_quad_seen, 100.0);

    // The bound is 0.12 of the width (120 px here), for x and y alike.
    struct Case {
        float dy;
        bool blended;
    };
    for (const Case c : {Case{119.9f, true}, Case{-120.1f, false}}) {
        Quad old = *first;
        for (auto& p : old)
            p.y += c.dy;
        w->_quad_smooth = old;
        const auto raw = w->_track_document(frame_at({0, 0}));
        ASSERT_TRUE(raw);
        for (int i = 0; i < 4; ++i) {
            const float want = c.blended ? float(0.55 * (*raw)[i].y + 0.45 * old[i].y) : (*raw)[i].y;
            EXPECT_FLOAT_EQ((*w->_quad_smooth)[i].y, want) << c.dy;
            EXPECT_FLOAT_EQ((*w->_quad_smooth)[i].x,
                            c.blended ? float(0.55 * (*raw)[i].x + 0.45 * old[i].x) : (*raw)[i].x);
        }
    }

    // The document leaves: the smoothed outline stays, and is drawn for less than 0.35 s.
    const auto kept = w->_quad_smooth;
    rig.set_time(100.2);
    EXPECT_FALSE(w->_track_document(cv::Mat(600, 1000, CV_8UC3, cv::Scalar::all(60))));
    EXPECT_EQ(w->_quad_smooth, kept);
    rig.set_time(100.34);
    EXPECT_TRUE(w->_quad_visible());
    rig.set_time(100.36);
    EXPECT_FALSE(w->_quad_visible());
}

TEST(MainWindow, AutomaticScansArePacedAndNeverOverlap) {
    Rig rig;
    FedCamera fed;
    auto w = rig.window();
    give_camera(rig, *w, fed);
    fed.pictures->resize(2);
    (*fed.pictures)[1] = docuvio::testing::place(docuvio::testing::td3_page()).frame; // the first fed frame

    // Times whose differences are exact, so that "strictly after" is what is tested.
    rig.set_time(0.0);
    rig.scan->hold();
    next_frame(rig, *w); // due at once
    ASSERT_TRUE(rig.scan->entered(1));
    EXPECT_TRUE(w->busy);
    EXPECT_TRUE(rig.scan->calls()[0].live);
    const auto found = docdetect::find_document((*fed.pictures)[1]);
    ASSERT_TRUE(found);
    EXPECT_EQ(rig.scan->calls()[0].quad, found); // the raw corners of that frame
    EXPECT_EQ(rig.scan->calls()[0].size, cv::Size(1280, 720));

    rig.set_time(5.0);
    next_frame(rig, *w); // busy: no second scan however long it takes
    rig.scan->release();
    ASSERT_TRUE(settle(*w));
    EXPECT_EQ(rig.scan->calls().size(), 1u);

    // An empty reading: every 0.2 s, strictly after the last start.
    rig.set_time(0.2);
    next_frame(rig, *w);
    EXPECT_FALSE(w->busy);
    rig.set_time(0.25);
    rig.scan->answer(passport()); // valid and complete
    rig.scan->release();
    next_frame(rig, *w);
    EXPECT_TRUE(w->busy);
    ASSERT_TRUE(rig.scan->entered(2));
    EXPECT_FALSE(rig.scan->calls()[1].quad); // a grey frame shows no document
    ASSERT_TRUE(settle(*w));
    ASSERT_TRUE(w->session.valid());

    // Complete and valid: every 1.0 s.
    rig.set_time(1.25);
    next_frame(rig, *w);
    EXPECT_FALSE(w->busy);
    rig.set_time(1.26);
    rig.scan->release();
    next_frame(rig, *w);
    EXPECT_TRUE(w->busy);
    ASSERT_TRUE(settle(*w));

    // A tick without a new frame does nothing; neither does a frozen preview or scanning turned off.
    rig.set_time(200.0);
    const auto seq = w->_last_seq;
    w->_tick();
    EXPECT_EQ(w->_last_seq, seq);
    w->settings->auto_scan->setChecked(false);
    next_frame(rig, *w);
    EXPECT_EQ(w->_last_seq, seq + 1);
    EXPECT_FALSE(w->busy);
    w->frozen = true;
    next_frame(rig, *w);
    EXPECT_EQ(w->_last_seq, seq + 1);
    EXPECT_FALSE(w->busy);
    EXPECT_EQ(rig.scan->calls().size(), 3u);
    EXPECT_EQ(rig.scan->overlaps, 0);
}

TEST(MainWindow, HeadsUpTextRoundsTheRatesHalfToEven) {
    struct Case {
        cv::Size size;
        double camera, view;
        const char* text;
    };
    const Case cases[] = {
        {{1280, 720}, 30, 29, "1280x720   CAM 30 fps   VISTA 29 fps"},
        {{640, 480}, 29.5, 0.5, "640x480   CAM 30 fps   VISTA 0 fps"},
        {{1920, 1080}, 30.5, 2.5, "1920x1080   CAM 30 fps   VISTA 2 fps"},
        {{320, 240}, 14.49, 1.5, "320x240   CAM 14 fps   VISTA 2 fps"},
        {{1280, 720}, 0, 0, "1280x720   CAM 0 fps   VISTA 0 fps"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_heads_up(c.size, c.camera, c.view), c.text) << c.camera << " " << c.view;
}

// Each new frame is painted with the smoothed outline (never the raw one), held for less than 0.35 s
// after the document leaves, green once the reading is valid, and the search hint while it is empty.
TEST(MainWindow, EachFrameHandsThePreviewTheSmoothedOutlineAndTheReadingsState) {
    Rig rig;
    FedCamera fed;
    auto w = rig.window();
    give_camera(rig, *w, fed);
    w->settings->auto_scan->setChecked(false); // painting only
    RecordingPreview preview;
    w->scanner->preview = &preview;
    const cv::Mat page = docuvio::testing::td3_page();
    const cv::Mat at_a = docuvio::testing::place(page).frame;
    const cv::Mat at_b = docuvio::testing::place(page, {.offset = {40, 16}}).frame;
    *fed.pictures = {cv::Mat(), at_a, at_b, cv::Mat(), cv::Mat(), at_b, at_b};
    const auto raw_a = docdetect::find_document(at_a), raw_b = docdetect::find_document(at_b);
    ASSERT_TRUE(raw_a && raw_b);

    rig.set_time(100.0);
    next_frame(rig, *w);
    ASSERT_EQ(preview.painted.size(), 1u);
    EXPECT_EQ(preview.painted[0].quad, raw_a); // the first sighting is taken as it is
    EXPECT_FALSE(preview.painted[0].success);
    EXPECT_TRUE(preview.painted[0].searching);
    EXPECT_TRUE(preview.painted[0].hud.startsWith("1280x720   CAM ")) << preview.painted[0].hud.toStdString();
    EXPECT_TRUE(preview.painted[0].hud.endsWith(" fps   VISTA 0 fps"))
        << preview.painted[0].hud.toStdString();

    rig.set_time(100.1);
    next_frame(rig, *w); // moved by less than 12 % of the width: blended
    ASSERT_TRUE(preview.painted[1].quad);
    EXPECT_NE(preview.painted[1].quad, raw_b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ((*preview.painted[1].quad)[i].x, float(0.55 * (*raw_b)[i].x + 0.45 * (*raw_a)[i].x));
        EXPECT_FLOAT_EQ((*preview.painted[1].quad)[i].y, float(0.55 * (*raw_b)[i].y + 0.45 * (*raw_a)[i].y));
    }

    rig.set_time(100.44); // no document for 0.34 s: the outline is still drawn
    next_frame(rig, *w);
    EXPECT_EQ(preview.painted[2].quad, preview.painted[1].quad);
    rig.set_time(100.46); // 0.36 s: gone, and the search hint is back
    next_frame(rig, *w);
    EXPECT_FALSE(preview.painted[3].quad);
    EXPECT_TRUE(preview.painted[3].searching);

    w->_handle_result({.result = reading(passport())}, true);
    rig.set_time(100.5);
    next_frame(rig, *w);
    EXPECT_EQ(preview.painted[4].quad, w->_quad_smooth);
    EXPECT_TRUE(preview.painted[4].success);
    EXPECT_FALSE(preview.painted[4].searching);

    w->new_scan();
    next_frame(rig, *w);
    EXPECT_FALSE(preview.painted[5].success);
    EXPECT_TRUE(preview.painted[5].searching);
    EXPECT_EQ(preview.painted.size(), 6u);
}

TEST(MainWindow, ViewRateClosesItsWindowAfterOneSecond) {
    Rig rig;
    auto w = rig.window();
    rig.set_time(100.5);
    w->_count_view_fps();
    w->_count_view_fps();
    EXPECT_EQ(w->_view_fps, 0.0);
    rig.set_time(102.0); // the third frame closes a window of 2 s
    w->_count_view_fps();
    EXPECT_DOUBLE_EQ(w->_view_fps, 1.5);
    EXPECT_EQ(w->_view_n, 0);
    EXPECT_EQ(w->_view_t0, 102.0);
}

// ---- Outcomes ------------------------------------------------------------------------------------

TEST(MainWindow, StatusFollowsTheSessionAndTheKindOfScan) {
    scanner::ScanResult printed;
    printed.visual.set("surname", QStringLiteral("ERIKSSON"));
    printed.visual.set("given_names", QStringLiteral("ANNA"));
    scanner::ScanResult card = passport();
    card.mrz->document_code = "I"; // an identity card carries an address, which the zone lacks

    struct Case {
        const char* name;
        std::vector<scanner::ScanResult> readings; // merged in order
        bool live;
        const char* text;
        const char* kind;
    };
    const Case cases[] = {
        {"nothing, live", {scanner::ScanResult{}}, true, "Buscando documento…", "idle"},
        {"nothing, manual",
         {scanner::ScanResult{}},
         false,
         "No se encontró ningún documento en la imagen.",
         "warn"},
        {"zone failing its checks",
         {passport(false, {"composite"})},
         false,
         "MRZ detectada con errores de lectura. Mantenga el documento quieto…",
         "warn"},
        {"printed fields only",
         {printed},
         true,
         "Leyendo datos impresos… Muestre la cara con la MRZ (<<<) o el código de barras para validar el "
         "documento.",
         "warn"},
        {"valid without the address",
         {card},
         true,
         "Documento validado, pero faltan datos: Domicilio. Sigo analizando: muestre la otra cara o acerque "
         "el documento.",
         "accent"},
        {"valid and complete",
         {passport()},
         true,
         "✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro.",
         "ok"},
        {"a manual scan finding nothing keeps the session's status",
         {passport(), scanner::ScanResult{}},
         false,
         "✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro.",
         "ok"},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto w = rig.window();
        for (const auto& r : c.readings)
            w->_handle_result({.result = reading(r)}, c.live);
        EXPECT_EQ(status(*w), u8(c.text)) << c.name;
        EXPECT_EQ(status_style(*w), pill(c.kind)) << c.name;
    }
}

TEST(MainWindow, ErrorsAreShownAndLiveOutcomesOfAFrozenPreviewDropped) {
    Rig rig;
    auto w = rig.window();
    w->busy = true;
    w->_handle_result({.error = u8("sin memoria")}, true);
    EXPECT_FALSE(w->busy);
    EXPECT_EQ(status(*w), u8("Error al analizar: sin memoria"));
    EXPECT_EQ(status_style(*w), pill("err"));
    w->_handle_result({.error = QString()}, false);
    EXPECT_EQ(status(*w), u8("Error al analizar: "));

    w->frozen = true;
    w->scanner->set_status(u8("Analizando imagen…"), "accent");
    w->busy = true;
    w->_handle_result({.result = reading(passport())}, true);
    EXPECT_FALSE(w->busy);
    EXPECT_TRUE(w->session.empty());
    EXPECT_EQ(status(*w), u8("Analizando imagen…"));
    w->_handle_result({.error = u8("fallo")}, true); // an error replaces even the still image's status
    EXPECT_EQ(status(*w), u8("Error al analizar: fallo"));
}

TEST(MainWindow, LiveZonesAreVotedNewDocumentsClearAndTheFirstValidReadingBeeps) {
    Rig rig;
    auto w = rig.window();
    const auto misread = [] { return passport(false, {"composite"}); };

    w->_handle_result({.result = reading(misread())}, false); // manual: merged as read
    EXPECT_FALSE(w->session.valid());
    EXPECT_TRUE(w->aggregator.history().empty());
    w->_handle_result({.result = reading(misread())}, true); // one failing live reading: kept as it is
    EXPECT_FALSE(w->session.valid());
    EXPECT_EQ(*rig.beeps, 0);
    w->_handle_result({.result = reading(misread())}, true); // two: the vote passes every check
    EXPECT_TRUE(w->session.valid());
    EXPECT_EQ(*rig.beeps, 1);
    w->_handle_result({.result = reading(passport())}, true);
    EXPECT_EQ(*rig.beeps, 1); // once per document
    EXPECT_EQ(w->scanner->tile_surname->value, "ERIKSSON");

    w->_handle_result({.result = reading(misread())}, true);
    ASSERT_EQ(w->aggregator.history().size(), 3u);

    scanner::ScanResult other = passport();
    other.mrz->document_number = "X1234567";
    other.mrz->surname = "OTRO";
    w->_handle_result({.result = reading(other)}, true);
    EXPECT_EQ(w->session.doc_id(), other.document_id());
    EXPECT_TRUE(w->aggregator.history().empty());
    EXPECT_EQ(w->scanner->tile_surname->value, "OTRO");
    EXPECT_EQ(*rig.beeps, 2); // the first valid reading of the other document
}

// ---- Manual actions ------------------------------------------------------------------------------

TEST(MainWindow, CaptureNeedsACameraImage) {
    Rig rig;
    FedCamera fed;
    auto w = rig.window();
    w->scanner->set_status("antes");
    w->scan_now(); // no camera
    give_camera(rig, *w, fed);
    w->frozen = true;
    w->scan_now(); // a camera that has delivered nothing yet
    EXPECT_EQ(*rig.messages, (std::vector<QString>(2, u8("warning: No hay imagen de cámara."))));
    EXPECT_TRUE(w->frozen);
    EXPECT_EQ(status(*w), "antes");
    EXPECT_TRUE(rig.scan->calls().empty());

    rig.cams.feed(0, Read::Frame);
    ASSERT_TRUE(eventually([&] { return w->camera->sequence() == 1; }));
    w->session.add(reading(passport()));
    w->scan_now();
    EXPECT_FALSE(w->frozen);
    EXPECT_EQ(status(*w), u8("Analizando captura a fondo (todas las orientaciones)…"));
    ASSERT_TRUE(settle(*w));
    ASSERT_EQ(rig.scan->calls().size(), 1u);
    EXPECT_FALSE(rig.scan->calls()[0].live);
    EXPECT_FALSE(rig.scan->calls()[0].quad);
    EXPECT_TRUE(w->session.valid()); // merged into the reading, not a new one
}

TEST(MainWindow, OpeningAnImageFreezesThePreviewAndScansIt) {
    Rig rig;
    auto w = rig.window();
    QTemporaryDir dir;
    const QString good = dir.filePath(u8("pasaporte ñandú.png"));
    const auto placed = docuvio::testing::place(docuvio::testing::td3_page());
    ASSERT_TRUE(cv::imwrite(good.toStdString(), placed.frame));
    const QString empty = dir.filePath("vacio.jpg");
    std::ofstream(empty.toStdString()).close();

    w->_handle_result({.result = reading(passport())}, false);
    const QString before = status(*w);
    for (const QString& path : {QString(), empty, dir.filePath("no-existe.png")}) {
        *rig.chosen = path;
        w->open_image();
        EXPECT_FALSE(w->frozen) << path.toStdString();
        EXPECT_TRUE(w->session.valid());
        EXPECT_EQ(status(*w), before);
    }
    EXPECT_EQ(*rig.messages, (std::vector<QString>(2, u8("critical: No se pudo leer la imagen."))));

    *rig.chosen = good;
    rig.scan->hold();
    w->open_image();
    EXPECT_TRUE(w->frozen);
    EXPECT_TRUE(w->session.empty()); // the previous reading is gone
    EXPECT_EQ(w->scanner->tile_surname->value, "");
    EXPECT_EQ(status(*w), u8("Analizando imagen…"));
    EXPECT_FALSE(w->scanner->preview->pixmap().isNull());
    ASSERT_TRUE(eventually([&] { return rig.scan->waiting() == 1; }));
    const auto call = rig.scan->calls().at(0);
    EXPECT_FALSE(call.live);
    EXPECT_FALSE(call.quad); // the engine locates the document itself
    EXPECT_EQ(call.size, placed.frame.size());
    rig.scan->release();
    ASSERT_TRUE(settle(*w));
    EXPECT_EQ(status(*w), u8("No se encontró ningún documento en la imagen."));
    EXPECT_TRUE(w->frozen);

    w->new_scan();
    EXPECT_FALSE(w->frozen);
    EXPECT_EQ(status(*w), u8("Buscando documento…"));
    EXPECT_EQ(status_style(*w), pill("idle"));
}

// A camera that opens while a still image is shown waits: the image, its reading and the paused loop
// stay until "Nuevo escaneo" goes back to the live view.
TEST(MainWindow, ACameraOpenedWhileAnImageIsShownLeavesTheImage) {
    Rig rig;
    FakeDevice d;
    d.modes = {{640, 480, 30, 30}};
    d.pace = std::chrono::milliseconds(1); // the camera runs free once open
    rig.cams.add(0, d);
    auto w = rig.window();
    QTemporaryDir dir;
    *rig.chosen = passport_file(dir);
    rig.scan->answer(passport());
    w->open_image();
    ASSERT_TRUE(settle(*w));
    const qint64 still = w->scanner->preview->pixmap().cacheKey();

    rig.scheduled.at(0)(); // the start-up opening, late
    ASSERT_TRUE(deliver_until([&] { return !w->opening; }));
    ASSERT_TRUE(w->camera);
    EXPECT_EQ(w->scanner->cam_info->text(), u8("Cámara 0 · 640x480 · MJPG"));
    EXPECT_EQ(status(*w), u8("Esperando documento…"));
    ASSERT_TRUE(eventually([&] { return w->camera->sequence() > 0; }));
    w->_tick();
    EXPECT_TRUE(w->frozen);
    EXPECT_EQ(w->scanner->preview->pixmap().cacheKey(), still);
    EXPECT_EQ(w->scanner->tile_surname->value, "ERIKSSON");
    EXPECT_EQ(w->_last_seq, -1); // the loop took no frame
    EXPECT_EQ(rig.scan->calls().size(), 1u);

    w->new_scan();
    ASSERT_TRUE(eventually([&] {
        w->_tick();
        return w->_last_seq > 0;
    }));
    EXPECT_NE(w->scanner->preview->pixmap().cacheKey(), still);
}

// "Abrir imagen…" while a live scan runs: the page empties at once, the live outcome is dropped when
// it arrives, and then the image is scanned and its reading alone is shown.
TEST(MainWindow, AnImageOpenedDuringALiveScanShowsOnlyTheImagesReading) {
    Rig rig;
    FedCamera fed;
    auto w = rig.window();
    give_camera(rig, *w, fed);
    w->_handle_result({.result = reading(passport())}, true); // the previous guest
    ASSERT_EQ(w->scanner->tile_surname->value, "ERIKSSON");
    rig.scan->hold();
    rig.scan->answer(passport()); // the live frame still shows the previous guest
    scanner::ScanResult other = passport();
    other.mrz->document_number = "X1234567";
    other.mrz->surname = "OTRO";
    rig.scan->answer(other);
    rig.set_time(200.0);
    next_frame(rig, *w);
    ASSERT_TRUE(rig.scan->entered(1));
    ASSERT_TRUE(rig.scan->calls()[0].live);

    QTemporaryDir dir;
    *rig.chosen = passport_file(dir);
    w->open_image();
    EXPECT_TRUE(w->frozen);
    EXPECT_TRUE(w->session.empty());
    EXPECT_EQ(w->scanner->tile_surname->value, "");
    EXPECT_EQ(status(*w), u8("Analizando imagen…"));
    const qint64 still = w->scanner->preview->pixmap().cacheKey();

    rig.scan->release(); // the live outcome arrives and is dropped; the image's scan starts
    ASSERT_TRUE(deliver_until([&] { return rig.scan->calls().size() == 2; }));
    EXPECT_FALSE(rig.scan->calls()[1].live);
    EXPECT_TRUE(w->session.empty());
    EXPECT_EQ(w->scanner->tile_surname->value, "");
    EXPECT_EQ(status(*w), u8("Analizando imagen…"));

    rig.scan->release();
    ASSERT_TRUE(settle(*w));
    EXPECT_EQ(w->scanner->tile_surname->value, "OTRO");
    EXPECT_EQ(status(*w), u8("✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro."));
    EXPECT_EQ(*rig.beeps, 2); // the previous guest's, then the image's
    EXPECT_TRUE(w->frozen);
    EXPECT_EQ(w->scanner->preview->pixmap().cacheKey(), still);
    EXPECT_EQ(rig.scan->overlaps, 0);
}

// Without a camera nothing repaints the preview: "Nuevo escaneo" must take the previous guest's
// document off it, as it takes it off the page.
TEST(MainWindow, NewScanWithoutACameraTakesTheDocumentOffThePreview) {
    struct Case {
        bool opening;
        const char* text;
    };
    for (const Case c : {Case{false, "Sin cámara"}, Case{true, "Iniciando cámara…"}}) {
        Rig rig;
        auto w = rig.window();
        QTemporaryDir dir;
        *rig.chosen = passport_file(dir);
        rig.scan->answer(passport());
        w->open_image();
        ASSERT_TRUE(settle(*w));
        ASSERT_TRUE(w->session.valid());
        ASSERT_FALSE(w->scanner->preview->pixmap().isNull());

        w->opening = c.opening;
        w->new_scan();
        EXPECT_TRUE(w->scanner->preview->pixmap().isNull()) << c.text;
        EXPECT_EQ(w->scanner->preview->text(), u8(c.text));
        EXPECT_FALSE(w->frozen);
        EXPECT_TRUE(w->session.empty());
        EXPECT_EQ(w->scanner->tile_surname->value, "");
        EXPECT_EQ(status(*w), u8("Buscando documento…"));
    }
}

// A scan that began before the reading was discarded reports on the discarded document.
TEST(MainWindow, OutcomesOfScansFromBeforeADiscardAreDropped) {
    Rig rig;
    auto w = rig.window();
    rig.scan->hold();
    rig.scan->answer(passport());
    w->_start_scan(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), false);
    w->new_scan();
    EXPECT_TRUE(w->busy); // the scan runs on
    rig.scan->release();
    ASSERT_TRUE(settle(*w));
    EXPECT_TRUE(w->session.empty());
    EXPECT_EQ(status(*w), u8("Buscando documento…"));
    EXPECT_EQ(*rig.beeps, 0);
}

// "Capturar ahora" or "Abrir imagen…" while a scan is in flight waits for it, then scans.
TEST(MainWindow, AManualRequestDuringAScanStartsWhenItEnds) {
    Rig rig;
    FedCamera fed;
    auto w = rig.window();
    give_camera(rig, *w, fed);
    rig.scan->hold();
    next_frame(rig, *w); // an automatic scan in flight
    ASSERT_TRUE(w->busy);
    rig.scan->answer(passport(false, {"composite"}));
    rig.scan->answer(passport());

    ASSERT_TRUE(rig.scan->entered(1));
    w->scan_now();
    EXPECT_TRUE(w->_pending);
    EXPECT_EQ(status(*w), u8("Analizando captura a fondo (todas las orientaciones)…"));
    rig.scan->release();
    ASSERT_TRUE(deliver_until([&] { return rig.scan->calls().size() == 2; }));
    EXPECT_TRUE(w->busy);
    EXPECT_FALSE(w->_pending);
    EXPECT_EQ(status(*w), u8("Analizando captura a fondo (todas las orientaciones)…"));
    EXPECT_FALSE(rig.scan->calls()[1].live);
    EXPECT_FALSE(w->session.valid()); // the automatic scan's reading was merged first
    rig.scan->release();
    ASSERT_TRUE(settle(*w));
    EXPECT_TRUE(w->session.valid());
    EXPECT_EQ(rig.scan->overlaps, 0);
}

// Choosing a file leaves nothing on disk: the desktop's chooser would add it to the recently used
// files, and Qt's own keeps its folder history in the user's Qt settings unless they cannot be written.
TEST(MainWindow, TheImageChooserIsQtsOwnAndRecordsNothing) {
    qt_app();
    const QFileInfo qt_settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                "/QtProject.conf");
    const bool existed = qt_settings.exists();
    const QDateTime modified = qt_settings.lastModified();

    bool own_dialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        own_dialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(QDir::tempPath()); // a folder visited goes into the history
        dialog->reject();
    });
    EXPECT_TRUE(WindowServices::standard().choose_image(nullptr).isEmpty());
    EXPECT_TRUE(own_dialog);
    EXPECT_FALSE(QSettings(QSettings::UserScope, "QtProject").isWritable());
    QFileInfo after(qt_settings.filePath());
    EXPECT_EQ(after.exists(), existed);
    if (existed) {
        EXPECT_EQ(after.lastModified(), modified);
    }
}

// Hundreds of scans with every action fired in between: never two scans at once, never stuck busy.
TEST(MainWindow, StressManyScansWithManualActionsInBetween) {
    Rig rig;
    FedCamera fed{.size = {320, 240}};
    auto w = rig.window();
    give_camera(rig, *w, fed);
    QTemporaryDir dir;
    *rig.chosen = dir.filePath("doc.png");
    ASSERT_TRUE(cv::imwrite(rig.chosen->toStdString(), cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(200))));

    std::mt19937 random(7);
    int step = 0;
    while (rig.scan->calls().size() < 500) {
        ASSERT_LT(++step, 20000);
        if (step % 50 == 0)
            rig.scan->answer(std::string("fallo"));
        else if (step % 7 == 0)
            rig.scan->answer(passport());
        rig.set_time(*rig.clock + 0.3);
        switch (random() % 6) {
        case 0:
            w->scan_now();
            break;
        case 1:
            w->open_image();
            break;
        case 2:
            w->new_scan();
            break;
        default:
            next_frame(rig, *w);
        }
        if (random() % 3 != 0) // otherwise the next action finds the scan still in flight
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(settle(*w));
    EXPECT_FALSE(w->busy);
    EXPECT_EQ(rig.scan->overlaps, 0);
}

} // namespace
} // namespace docuvio::gui
