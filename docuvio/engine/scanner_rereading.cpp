#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_ocr_detail.h"
#include "docuvio/ocr/statistics.h"

#include "docuvio/readers/text.h"

#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace docuvio::scanner {

namespace {

// A box holding a filler is taken for a piece of a zone line from this many characters on: a shorter
// one may be a mark or two of print the recogniser read as "<".
constexpr qsizetype FILLER_PIECE_MIN = 6;
// A piece of a zone line without filler has at least this many characters: a shorter run of capitals
// and digits is as likely a printed word or number.
constexpr qsizetype PLAIN_PIECE_MIN = 10;

// A zone's lines lie about this many line heights apart, centre to centre: the pitch guessed when one
// line was found and no neighbour shows.
constexpr double GUESSED_PITCH = 1.75;
// A neighbouring line of print is the zone's next line when it lies between these many line heights
// away: nearer is ink of the found line itself, further lies past where the zone's next line would.
constexpr double NEIGHBOUR_MIN = 0.5;
constexpr double NEIGHBOUR_MAX = 2.5;
// Neighbours are sought this many line heights above and below a found line.
constexpr double NEIGHBOUR_REACH = 4.0;
// The darkness of rows is smoothed over this share of a line height, so that the gaps between the
// strokes of one line do not read as paper.
constexpr double PROFILE_SMOOTHING = 0.25;
// A found line darker than the paper by fewer grey levels than this shows no ink to go by.
constexpr double LINE_CONTRAST_MIN = 8.0;
// Rows darker than this share of the way from the paper to the found line are ink.
constexpr double INK_SHARE = 0.25;
// A strip reaches this many line heights either side of its centre: less than half the pitch and more
// than half a line, so that it holds its line whole with a margin and at most the edges of the next.
constexpr double STRIP_HALF_HEIGHT = 0.85;
// A strip runs past the rows' ends by this share of their width and a few pixels: the detector may cut
// a line's first or last characters short.
constexpr double STRIP_PAD_SHARE = 0.04;
constexpr double STRIP_PAD_PIXELS = 6.0;

bool mrz_like(QStringView text) { return mrz::looks_like_mrz(text) || mrz::_is_mrz_line2(text); }

// A piece of a zone line that holds no filler: at least ten characters, all of the zone's alphabet (a
// blank is none: printed words are read with blanks between them). The detector cuts a long line where
// its response sags (over dense digits, a long run of fillers), and the pieces between the cuts may
// hold no filler.
bool zone_piece(QStringView text) {
    qsizetype n = 0;
    for (const char32_t c : text::to_u32(text::upper(text))) {
        const bool zone = (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'<' ||
                          c == U'\u00AB' || c == U'\u2039' || c == U'\u3008';
        if (!zone)
            return false;
        ++n;
    }
    return n >= PLAIN_PIECE_MIN;
}

// The distance from the line centred at `centre` (`h` high, from x0 to x1 in `work`) to the nearest line
// of print above or below it, from the darkness of the rows across those columns; 0 when no other line
// shows within four line heights. A zone line that the detector missed beside a found one is still
// there in the pixels, however faint, and lies nearer than any printed line beyond it.
double neighbour_distance(const cv::Mat& work, double centre, double h, double x0, double x1) {
    const int top = std::max(0, static_cast<int>(centre - NEIGHBOUR_REACH * h));
    const int bottom = std::min(work.rows, static_cast<int>(centre + NEIGHBOUR_REACH * h));
    const int left = std::max(0, static_cast<int>(x0)), right = std::min(work.cols, static_cast<int>(x1));
    if (bottom - top < 3 || right <= left || h <= 0)
        return 0;
    cv::Mat grey, profile;
    cv::cvtColor(work(cv::Range(top, bottom), cv::Range(left, right)), grey, cv::COLOR_BGR2GRAY);
    cv::reduce(grey, profile, 1, cv::REDUCE_AVG, CV_32F);
    const int k = std::max(1, static_cast<int>(h * PROFILE_SMOOTHING)) | 1;
    cv::blur(profile, profile, cv::Size(1, k));
    // Darkness of each row over the paper's, and of the found line's darkest row.
    double paper, darkest;
    cv::minMaxLoc(profile, &darkest, &paper);
    const int own = std::clamp(static_cast<int>(centre) - top, 0, profile.rows - 1);
    float line = paper;
    for (int y = std::max(0, own - static_cast<int>(h / 2));
         y <= std::min(profile.rows - 1, own + static_cast<int>(h / 2)); ++y)
        line = std::min(line, profile.at<float>(y));
    if (paper - line < LINE_CONTRAST_MIN)
        return 0;
    // Rows darker than a quarter of the way to the found line are ink; the found line's own run of them
    // ends where the paper shows between it and its neighbours.
    const float ink = static_cast<float>(paper - INK_SHARE * (paper - line));
    auto inked = [&](int y) { return profile.at<float>(y) <= ink; };
    double nearest = 0;
    for (const int step : {-1, 1}) {
        int y = own;
        while (y >= 0 && y < profile.rows && inked(y))
            y += step;
        while (y >= 0 && y < profile.rows && !inked(y))
            y += step;
        if (y < 0 || y >= profile.rows)
            continue;
        const int first = y;
        while (y >= 0 && y < profile.rows && inked(y))
            y += step;
        const double distance = std::abs((first + y - step) / 2.0 - own);
        if (nearest == 0 || distance < nearest)
            nearest = distance;
    }
    return nearest;
}

} // namespace

std::vector<TextBox> _mrz_rows(const std::vector<TextBox>& boxes) {
    // The detector often cuts an MRZ line at a run of fillers, so fragments are admitted on a filler
    // alone; only the rows they join into must look like MRZ lines.
    std::vector<TextBox> fragments;
    for (const TextBox& b : boxes) {
        if (mrz_like(b.text) ||
            (text::length(b.text) >= FILLER_PIECE_MIN && b.text.contains(QLatin1Char('<'))) ||
            zone_piece(b.text))
            fragments.push_back(b);
    }
    std::vector<TextBox> rows;
    for (auto& [row_text, box] : _rows(fragments)) {
        if (mrz_like(row_text))
            rows.push_back(std::move(box));
    }
    return rows;
}

std::pair<MaybeMrz, std::vector<TextBox>> _mrz_from_boxes(const std::vector<TextBox>& boxes) {
    std::vector<TextBox> rows = _mrz_rows(boxes);
    QStringList texts;
    for (const TextBox& r : rows)
        texts.push_back(r.text);
    MaybeMrz reading = rows.empty() ? std::nullopt : mrz::find_mrz(texts);
    return {std::move(reading), std::move(rows)};
}

bool _better(const MaybeMrz& a, const MaybeMrz& b) {
    if (!a)
        return false;
    if (!b)
        return true;
    if (a->valid() && !b->valid())
        return true;
    return a->score() > b->score();
}

RowsExtent _rows_extent(const std::vector<TextBox>& rows, double scale) {
    RowsExtent e{rows.front().x0, rows.front().y0, rows.front().x1, rows.front().y1, 0};
    for (const TextBox& r : rows) {
        e.left = std::min(e.left, r.x0);
        e.top = std::min(e.top, r.y0);
        e.right = std::max(e.right, r.x1);
        e.bottom = std::max(e.bottom, r.y1);
        e.line = std::max(e.line, r.h());
    }
    return {e.left / scale, e.top / scale, e.right / scale, e.bottom / scale, e.line / scale};
}

MaybeMrz _mrz_as_read(const std::vector<TextBox>& rows) {
    std::vector<mrz::ZoneLine> lines;
    for (const TextBox& r : rows)
        lines.push_back({r.text, std::vector<std::vector<mrz::CharWeight>>{}});
    return rows.empty() ? std::nullopt : mrz::find_zone(lines);
}

MaybeMrz _strip_pass(const cv::Mat& work, const std::vector<TextBox>& rows, double scale) {
    return _read_strips(work, rows, scale).mrz;
}

StripReading _read_strips(const cv::Mat& work, const std::vector<TextBox>& rows, double scale,
                          const StripOptions& options) {
    if (rows.empty())
        return {};
    std::vector<TextBox> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextBox& a, const TextBox& b) { return a.yc() < b.yc(); });

    std::vector<double> ys;
    for (const TextBox& r : sorted)
        ys.push_back(r.yc() / scale);
    const RowsExtent extent = _rows_extent(rows, scale);
    const double h = extent.line, x0 = extent.left, x1 = extent.right;

    // With one line found, the pitch is where the next line of print lies, when one lies near enough
    // to be the zone's; a pitch guessed from the line's height alone may reach past a line the
    // detector missed to the printed line above the zone.
    double pitch = GUESSED_PITCH * h;
    if (ys.size() == 1) {
        if (const double d = neighbour_distance(work, ys.front(), h, x0, x1);
            d > NEIGHBOUR_MIN * h && d < NEIGHBOUR_MAX * h)
            pitch = d;
    }
    if (ys.size() >= 2) {
        std::vector<double> gaps;
        for (size_t i = 1; i < ys.size(); ++i)
            gaps.push_back(ys[i] - ys[i - 1]);
        pitch = ocr::median(std::move(gaps));
    }
    const double pad = (x1 - x0) * STRIP_PAD_SHARE + STRIP_PAD_PIXELS;

    // A line the detector missed above or below the ones it found lies one or two pitches away.
    std::vector<double> positions{ys.front() - 2 * pitch, ys.front() - pitch};
    positions.insert(positions.end(), ys.begin(), ys.end());
    positions.push_back(ys.back() + pitch);
    positions.push_back(ys.back() + 2 * pitch);

    const int H = work.rows, W = work.cols;
    const int left = static_cast<int>(std::max(0.0, x0 - pad));
    const int right = static_cast<int>(std::min(static_cast<double>(W), x1 + pad));
    // The strips at the rows first, with their places; then those beside them.
    std::vector<ZoneStrips::Cut> at_rows, beside;
    for (size_t i = 0; i < positions.size(); ++i) {
        const double c = positions[i];
        const int top = static_cast<int>(c - STRIP_HALF_HEIGHT * h);
        const int bottom = static_cast<int>(c + STRIP_HALF_HEIGHT * h);
        // A strip that would leave the image is not read rather than clipped: a clipped strip holds
        // half a line, which reads as garbage that could outvote the real lines.
        if (top < 0 || bottom > H)
            continue;
        const cv::Mat strip =
            bottom > top && right > left ? work(cv::Range(top, bottom), cv::Range(left, right)) : cv::Mat();
        const bool row = i >= 2 && i < positions.size() - 2;
        (row ? at_rows : beside)
            .push_back({static_cast<int>(i), strip, row ? sorted[i - 2].text : QString()});
    }

    // The zone readers read the rows' strips; the others only when those make no valid zone. For the
    // names of a zone read valid as text, the name field's row alone: the lower of three, else the upper.
    if (at_rows.empty())
        std::swap(at_rows, beside);
    const mrz::MRZResult* text = options.names_of;
    const bool names = text && at_rows.size() == static_cast<size_t>(text->raw_lines.size());
    auto zone = std::make_shared<ZoneStrips>(x1 - x0, rows.size());
    zone->print_names(options.print.surname, options.print.given_names);
    // The name field of a zone read as text is read by the most trusted reader alone (names_for).
    if (zone->add(names ? std::vector<ZoneStrips::Cut>{at_rows[at_rows.size() == 3 ? 2 : 0]} : at_rows,
                  names)) {
        if (names)
            return {zone->names_for(*text), true, nullptr};
        MaybeMrz m = zone->best();
        if (options.beside && !(m && m->valid())) {
            zone->add(beside);
            m = zone->best();
        }
        return {std::move(m), true, std::move(zone)};
    }
    if (!options.as_text)
        return {};

    std::vector<ZoneStrips::Cut> all = at_rows;
    all.insert(all.end(), beside.begin(), beside.end());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.place < b.place; });
    QStringList texts;
    for (const ZoneStrips::Cut& cut : all) {
        const QString t = _recognize_strip(cut.image);
        if (!t.isEmpty())
            texts.push_back(t);
    }
    return {texts.isEmpty() ? std::nullopt : mrz::find_mrz(texts), false, nullptr};
}

cv::Mat _enhance(const cv::Mat& img) {
    cv::Mat grey = img;
    if (img.channels() == 3)
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    cv::Mat equalised, out;
    cv::createCLAHE(2.0, cv::Size(8, 8))->apply(grey, equalised);
    cv::cvtColor(equalised, out, cv::COLOR_GRAY2BGR);
    return out;
}

} // namespace docuvio::scanner
