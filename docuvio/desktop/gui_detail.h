#pragma once
// Helpers of the desktop interface shared by its files and reached by the tests.
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <string>
#include <utility>

class QCoreApplication;
class QLabel;
class QObject;

namespace docuvio::gui {

// Whether the window surely has no display to open on, judged from the environment before Qt tries
// (`env` gives a variable's value, empty when unset): on Linux, no platform chosen through
// QT_QPA_PLATFORM and neither an X nor a Wayland display.
bool _display_missing(const std::function<std::string(const char*)>& env);

// Where Qt's translations are looked for: a `translations` folder beside the program (where the
// Windows package ships them), then Qt's own translations folder.
QStringList _translation_folders();

// Installs Qt's Spanish translation of its own texts from the first of `folders` that holds it; the
// file loaded, or an empty text when no folder holds one.
QString _install_spanish_qt(QCoreApplication& app, const QStringList& folders);

// The preview's information line: frame size, the camera's delivery rate and the view rate, the
// rates without decimals (an exact half to the even neighbour), separated by three blanks.
QString _heads_up(cv::Size frame, double camera_fps, double view_fps);

// The own style sheet of a status pill or badge label; an unknown kind takes the "idle" colours.
QString _pill_style(const QString& kind, const QString& size = QStringLiteral("9pt"));

// The window icon built from the icon files of `folder` that exist.
QIcon _app_icon(const QString& folder);

// A label with a style-sheet object name (none when empty), word-wrapped on request.
QLabel* _named_label(const QString& text, const QString& object_name = {}, bool wrap = false);

// An image of the window's own (a deep copy) from an 8-bit BGR image; grey and BGRA images are
// taken too. A null image for anything else.
QImage _to_qimage(const cv::Mat& bgr);

// Runs `action` once, `ms` milliseconds from now, on the window thread; `context` ties it to an
// object's lifetime. Tests replace it to step the copy feedback without waiting.
using Scheduler = std::function<void(QObject* context, int ms, std::function<void()> action)>;
void _schedule(QObject* context, int ms, std::function<void()> action);

// Installs `fake` as the scheduler for its lifetime.
class ScopedScheduler {
public:
    explicit ScopedScheduler(Scheduler fake);
    ~ScopedScheduler();
    ScopedScheduler(const ScopedScheduler&) = delete;
    ScopedScheduler& operator=(const ScopedScheduler&) = delete;

private:
    Scheduler previous_;
};

} // namespace docuvio::gui
