/*
 * Cuts a portrait out of a BGR image and, separately, picks dates and a Spanish identity number
 * out of OCR lines by their shape alone. For the portrait, a cascade shared by the whole process
 * proposes face rectangles on a grey copy, the largest is kept, and the crop is taken from the
 * colour original. The text half keeps no state beyond its two constant patterns.
 */
#include "docuvio/engine/scanner_face_detail.h"

#include "docuvio/platform/paths.h"
#include "docuvio/readers/dates.h"
#include "docuvio/readers/text.h"

#include <QRegularExpression>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#ifndef DOCUVIO_OPENCV_HAAR_DIR
#define DOCUVIO_OPENCV_HAAR_DIR "/usr/share/opencv4/haarcascades"
#endif

namespace docuvio::scanner {

namespace {

// Makes \d and \b follow Unicode, so an accented letter touching a number counts as part of the
// word and prevents a match.
constexpr auto RE_OPTIONS = QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression DNI_ES_RE(QStringLiteral(R"(\b(\d{8}[A-Z])\b)"), RE_OPTIONS);
const QRegularExpression NIE_ES_RE(QStringLiteral(R"(\b([XYZ]\d{7}[A-Z])\b)"), RE_OPTIONS);

// One detector per process, loaded on first use. Scans run one at a time, so only its creation is
// guarded; a creation that throws leaves nothing behind and the next call tries again.
cv::CascadeClassifier& face_cascade() {
    static std::mutex mutex;
    static std::unique_ptr<cv::CascadeClassifier> cascade;
    std::lock_guard lock(mutex);
    // A cascade file that cannot be loaded leaves an empty classifier, which is kept and not
    // retried.
    if (!cascade)
        cascade = std::make_unique<cv::CascadeClassifier>(_face_cascade_path().string());
    return *cascade;
}

} // namespace

std::filesystem::path _face_cascade_path() {
    std::error_code ec;
    const auto beside = platform::executable_dir() / FACE_CASCADE_FILE;
    // With the error code, a failed lookup counts as no file instead of throwing.
    if (std::filesystem::is_regular_file(beside, ec))
        return beside;
    return std::filesystem::path(DOCUVIO_OPENCV_HAAR_DIR) / FACE_CASCADE_FILE;
}

std::optional<cv::Rect> _largest_face(const std::vector<cv::Rect>& faces) {
    std::optional<cv::Rect> best;
    for (const auto& f : faces)
        if (!best || f.area() > best->area())
            best = f;
    return best;
}

cv::Mat _face_crop(const cv::Mat& img, const cv::Rect& face) {
    // A 100x100 face at (20, 30) in a 200x200 image gets margins of 35 and 50, clamped to columns
    // 0 to 155 and rows 0 to 180.
    const int mx = int(0.35 * face.width);
    const int my = int(0.5 * face.height);
    const int y0 = std::max(0, face.y - my);
    const int y1 = std::min(img.rows, face.y + face.height + my);
    const int x0 = std::max(0, face.x - mx);
    const int x1 = std::min(img.cols, face.x + face.width + mx);
    if (x1 <= x0 || y1 <= y0)
        return cv::Mat(0, 0, img.type());
    return img(cv::Range(y0, y1), cv::Range(x0, x1)).clone();
}

std::optional<cv::Mat> detect_face(const std::optional<cv::Mat>& img) {
    cv::CascadeClassifier& cascade = face_cascade();
    if (!img)
        return std::nullopt;
    if (cascade.empty())
        throw std::runtime_error("No se pudo cargar el detector de caras " + _face_cascade_path().string());
    cv::Mat grey;
    cv::cvtColor(*img, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    // Faces under 40 pixels a side are not reported.
    cascade.detectMultiScale(grey, faces, 1.1, 5, 0, cv::Size(40, 40));
    const auto face = _largest_face(faces);
    if (!face)
        return std::nullopt;
    return _face_crop(*img, *face);
}

FieldMap _visual_zone_fields(const QStringList& lines) {
    // Upper-casing lets [A-Z] match letters read as lower case; the newline keeps digits ending
    // one line from joining a letter that starts the next.
    const QString text = text::upper(lines.join(QLatin1Char('\n')));
    FieldMap out;

    if (const QStringList dates = dates_as_printed(text); !dates.isEmpty())
        out.set(Field::dates_found, dates.join(QStringLiteral(", ")));

    // A DNI-shaped number anywhere wins over an NIE-shaped one, even an earlier one.
    auto m = DNI_ES_RE.match(text);
    if (!m.hasMatch())
        m = NIE_ES_RE.match(text);
    if (m.hasMatch())
        out.set(Field::personal_number, m.captured(1));
    return out;
}

} // namespace docuvio::scanner
