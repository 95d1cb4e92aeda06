#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_ocr_detail.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace docuvio::scanner {

namespace {

// The copies whose detection tells where the lines lie, this long on their longer side: the small one
// is enough for the lines of a document that fills the picture; where it shows none (the document
// takes up part of a camera frame) the larger one, the size the engine reads a small picture at, is
// looked at too, enlarged as the engine enlarges it. Without lines in either, the orientations are read
// in the order they are tried.
constexpr int LOOK_SIDES[] = {480, SMALL_SIDE};
// A region is a line when it is at least this many times as long as it is thick.
constexpr double LINE_ASPECT = 3.0;
// The lines of one direction must be together at least this many times as long as those of the other.
constexpr double AXIS_DOMINANCE = 2.0;
// A piece of a line read to tell which way up it is: at most this many times as long as thick (about
// the width the recogniser reads at least, so it costs no more than a short word).
constexpr double PIECE_ASPECT = 8.0;
// Lines read both ways up, and the difference in confidence after the first that needs no second.
constexpr size_t PIECES = 2;
constexpr double DECISIVE = 0.25;

struct Line {
    cv::Point2f centre;
    cv::Point2f along; // the long side, as a vector
    double thick = 0;
    double length() const { return std::hypot(along.x, along.y); }
};

std::optional<Line> line_of(const std::vector<cv::Point2f>& c) {
    if (c.size() != 4)
        return std::nullopt;
    const auto len = [](cv::Point2f v) { return std::hypot(double(v.x), double(v.y)); };
    const cv::Point2f a = ((c[1] - c[0]) + (c[2] - c[3])) * 0.5f; // first edge and its opposite
    const cv::Point2f b = ((c[3] - c[0]) + (c[2] - c[1])) * 0.5f;
    Line l;
    l.centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    const bool a_longer = len(a) >= len(b);
    l.along = a_longer ? a : b;
    l.thick = a_longer ? len(b) : len(a);
    if (l.thick <= 0 || l.length() < LINE_ASPECT * l.thick)
        return std::nullopt;
    return l;
}

bool runs_horizontally(const Line& l) { return std::abs(l.along.x) >= std::abs(l.along.y); }

// The way text reads to the right in `img` turned by `rotation`, as a direction in `img`.
cv::Point2f reading_direction(const Rotation& rotation) {
    if (!rotation)
        return {1, 0};
    switch (*rotation) {
    case cv::ROTATE_180:
        return {-1, 0};
    case cv::ROTATE_90_CLOCKWISE:
        return {0, -1};
    case cv::ROTATE_90_COUNTERCLOCKWISE:
        return {0, 1};
    }
    return {1, 0};
}

bool on_axis(const Rotation& rotation, LineAxis axis) {
    const bool quarter = rotation && *rotation != cv::ROTATE_180;
    return quarter == (axis == LineAxis::Vertical);
}

} // namespace

std::optional<LineAxis> _line_axis(const std::vector<std::vector<cv::Point2f>>& regions) {
    double horizontal = 0, vertical = 0;
    for (const auto& r : regions)
        if (const auto l = line_of(r))
            (runs_horizontally(*l) ? horizontal : vertical) += l->length();
    if (horizontal > 0 && horizontal >= AXIS_DOMINANCE * vertical)
        return LineAxis::Horizontal;
    if (vertical > 0 && vertical >= AXIS_DOMINANCE * horizontal)
        return LineAxis::Vertical;
    return std::nullopt;
}

cv::Mat _line_piece(const cv::Mat& img, const std::vector<cv::Point2f>& corners, const Rotation& rotation) {
    const auto l = line_of(corners);
    if (!l)
        return {};
    const cv::Point2f towards = reading_direction(rotation);
    cv::Point2f u = l->along * float(1.0 / l->length());
    if (u.dot(towards) < 0)
        u = -u;
    const cv::Point2f down(-u.y, u.x);
    const float length = float(std::min(l->length(), PIECE_ASPECT * l->thick));
    const float thick = float(l->thick);
    const int w = std::max(1, int(std::lround(length))), h = std::max(1, int(std::lround(thick)));
    const cv::Point2f top_left = l->centre - u * (length / 2) - down * (thick / 2);
    const cv::Point2f from[] = {top_left, top_left + u * length, top_left + down * thick};
    const cv::Point2f to[] = {{0, 0}, {float(w), 0}, {0, float(h)}};
    cv::Mat piece;
    cv::warpAffine(img, piece, cv::getAffineTransform(from, to), cv::Size(w, h), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return piece;
}

std::vector<size_t> _likely_order(const cv::Mat& img, const std::vector<Rotation>& orientations,
                                  std::vector<size_t> candidates) {
    if (candidates.size() < 2 || img.empty())
        return candidates;
    std::vector<std::vector<cv::Point2f>> regions;
    std::optional<LineAxis> axis;
    for (const int side : LOOK_SIDES) {
        const double f = std::min(double(side) / std::max(img.rows, img.cols), ENLARGE_MAX);
        // A picture too thin to hold a line of text in the copy has none to go by.
        if (std::min(img.rows, img.cols) * f < LINE_MIN)
            return candidates;
        cv::Mat copy;
        cv::resize(img, copy, cv::Size(), f, f, f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        regions = _detect_regions(copy);
        for (auto& r : regions)
            for (auto& p : r)
                p *= float(1.0 / f);
        axis = _line_axis(regions);
        // A copy enlarged as far as it goes shows no more at a larger size.
        if (axis || f >= ENLARGE_MAX)
            break;
    }
    if (!axis)
        return candidates;

    // Upright text lies along the lines in two of the orientations, one the other turned upside down.
    std::vector<size_t> along, across;
    for (const size_t i : candidates)
        (on_axis(orientations[i], *axis) ? along : across).push_back(i);
    if (along.size() == 2) {
        std::vector<const std::vector<cv::Point2f>*> lines;
        for (const auto& r : regions)
            if (const auto l = line_of(r); l && runs_horizontally(*l) == (*axis == LineAxis::Horizontal))
                lines.push_back(&r);
        std::stable_sort(lines.begin(), lines.end(),
                         [](auto* a, auto* b) { return line_of(*a)->length() > line_of(*b)->length(); });
        double first = 0, second = 0;
        for (size_t k = 0; k < std::min(PIECES, lines.size()); ++k) {
            const cv::Mat piece = _line_piece(img, *lines[k], orientations[along[0]]);
            cv::Mat turned;
            cv::rotate(piece, turned, cv::ROTATE_180);
            first += _line_confidence(piece);
            second += _line_confidence(turned);
            if (std::abs(first - second) >= DECISIVE)
                break;
        }
        if (second > first)
            std::swap(along[0], along[1]);
    }
    along.insert(along.end(), across.begin(), across.end());
    return along;
}

} // namespace docuvio::scanner
