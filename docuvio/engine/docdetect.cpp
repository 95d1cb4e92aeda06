#include "docuvio/engine/docdetect.h"
#include "docuvio/engine/docdetect_detail.h"
#include "docuvio/ocr/statistics.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace docuvio::docdetect {

namespace {

constexpr int CONTOURS_PER_MAP = 6;
constexpr double POLY_TOLERANCE = 0.03; // of the hull's perimeter
constexpr double RECT_FILL_MIN = 0.85;  // contour area over its minimum-area rectangle
constexpr double SIDE_MIN = 20.0;       // working pixels
// Edge support of an outline's sides, in the blurred working image: the grey levels this far either
// side of a point of a side, the step between them that counts as an edge, and the share of a side's
// points that must show one. A document's edge steps by tens of levels; a lighting gradient by one or
// two over this distance.
constexpr double EDGE_REACH = 4.0;
constexpr double EDGE_STEP_MIN = 12.0;
constexpr double EDGE_SHARE_MIN = 0.5;
constexpr double BORDER_MARGIN = 2.0; // a side this close to the image's border runs along it

const cv::Mat& morph_kernel() {
    static const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    return kernel;
}

// The source pixels each destination pixel covers along one axis of an area reduction, and the share
// of each, as OpenCV's area interpolation weighs them.
struct AreaAxis {
    std::vector<int> first; // first source index of each destination index
    std::vector<int> start; // its weights are weights[start[d], start[d + 1])
    std::vector<float> weights;
};

AreaAxis area_axis(int src_size, int dst_size) {
    const double scale = 1.0 / (double(dst_size) / src_size);
    AreaAxis axis;
    for (int d = 0; d < dst_size; ++d) {
        const double f1 = d * scale;
        const double f2 = f1 + scale;
        const double cell = std::min(scale, src_size - f1);
        const int s2 = std::min(cvFloor(f2), src_size - 1);
        const int s1 = std::min(cvCeil(f1), s2);
        axis.start.push_back(int(axis.weights.size()));
        axis.first.push_back(s1);
        if (s1 - f1 > 1e-3) {
            axis.first.back() = s1 - 1;
            axis.weights.push_back(float((s1 - f1) / cell));
        }
        for (int s = s1; s < s2; ++s)
            axis.weights.push_back(float(1.0 / cell));
        if (f2 - s2 > 1e-3)
            axis.weights.push_back(float(std::min(std::min(f2 - s2, 1.0), cell) / cell));
    }
    axis.start.push_back(int(axis.weights.size()));
    return axis;
}

// acc[i] += row[i] * w. Written in blocks of 16 over unaliased pointers so that the compiler turns the
// blocks into vector instructions at the project's optimisation level.
void add_weighted_row(const uchar* __restrict row, float w, float* __restrict acc, int n) {
    const int blocks = n - n % 16;
    int i = 0;
    for (; i < blocks; i += 16)
        for (int j = 0; j < 16; ++j)
            acc[i + j] += row[i + j] * w;
    for (; i < n; ++i)
        acc[i] += row[i] * w;
}

double edge_length(cv::Point2f a, cv::Point2f b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::hypot(double(dx), double(dy));
}

float grey_at(const cv::Mat& img, cv::Point2f p) {
    const int x = std::clamp(cvRound(p.x), 0, img.cols - 1);
    const int y = std::clamp(cvRound(p.y), 0, img.rows - 1);
    return img.at<uchar>(y, x);
}

bool along_border(cv::Point2f a, cv::Point2f b, cv::Size size) {
    const float right = float(size.width - 1), bottom = float(size.height - 1);
    auto near = [](float v, float edge) { return std::abs(v - edge) <= BORDER_MARGIN; };
    return (near(a.x, 0) && near(b.x, 0)) || (near(a.y, 0) && near(b.y, 0)) ||
           (near(a.x, right) && near(b.x, right)) || (near(a.y, bottom) && near(b.y, bottom));
}

// The share of the points of side a-b (its ends left out, where a corner's rounding or a neighbouring
// side's edge would answer) across which the grey level steps.
double edge_share(const cv::Mat& blur, cv::Point2f a, cv::Point2f b) {
    const cv::Point2f along = b - a;
    const double length = std::hypot(double(along.x), double(along.y));
    if (length < 1)
        return 0;
    const cv::Point2f normal(float(-along.y / length * EDGE_REACH), float(along.x / length * EDGE_REACH));
    const int samples = std::max(8, int(length / 2));
    int stepped = 0;
    for (int i = 0; i < samples; ++i) {
        const float t = 0.1f + 0.8f * (float(i) + 0.5f) / float(samples);
        const cv::Point2f p = a + along * t;
        if (std::abs(grey_at(blur, p + normal) - grey_at(blur, p - normal)) >= EDGE_STEP_MIN)
            ++stepped;
    }
    return double(stepped) / samples;
}

} // namespace

bool _on_edges(const cv::Mat& blur, const Quad& quad) {
    CV_Assert(blur.type() == CV_8UC1);
    int shown = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f a = quad[i], b = quad[(i + 1) % 4];
        if (along_border(a, b, blur.size()))
            continue;
        if (edge_share(blur, a, b) < EDGE_SHARE_MIN)
            return false;
        ++shown;
    }
    return shown >= 2;
}

cv::Mat _area_reduce(const cv::Mat& src, cv::Size size) {
    CV_Assert(src.type() == CV_8UC1 && size.width >= 1 && size.height >= 1 && size.width <= src.cols &&
              size.height <= src.rows);
    const AreaAxis xs = area_axis(src.cols, size.width);
    const AreaAxis ys = area_axis(src.rows, size.height);
    cv::Mat dst(size, CV_8UC1);
    std::vector<float> acc(src.cols);
    for (int dy = 0; dy < size.height; ++dy) {
        // Rows first: the weighted sum of the source rows this row covers...
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = ys.start[dy]; k < ys.start[dy + 1]; ++k)
            add_weighted_row(src.ptr<uchar>(ys.first[dy] + (k - ys.start[dy])), ys.weights[k], acc.data(),
                             src.cols);
        // ...then the weighted sum of the columns each pixel covers.
        uchar* out = dst.ptr<uchar>(dy);
        for (int dx = 0; dx < size.width; ++dx) {
            const float* a = acc.data() + xs.first[dx];
            const float* w = xs.weights.data() + xs.start[dx];
            const int n = xs.start[dx + 1] - xs.start[dx];
            float sum = 0.0f;
            for (int k = 0; k < n; ++k)
                sum += a[k] * w[k];
            out[dx] = cv::saturate_cast<uchar>(sum);
        }
    }
    return dst;
}

std::optional<std::pair<Quad, double>> _candidate(const std::vector<cv::Point>& contour, double total) {
    // Area and score are the contour's own, not its hull's: a ragged outline scores lower.
    const double area = cv::contourArea(contour);
    if (area < AREA_MIN * total || area > AREA_MAX * total)
        return std::nullopt;
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull);
    const double peri = cv::arcLength(hull, true);
    std::vector<cv::Point> approx;
    cv::approxPolyDP(hull, approx, POLY_TOLERANCE * peri, true);

    Quad quad;
    if (approx.size() == 4) {
        quad = order_points(approx);
    } else {
        // Rounded or chipped corners give more than four vertices: a well-filled rectangle still counts.
        const cv::RotatedRect rect = cv::minAreaRect(hull);
        const double rect_area = double(rect.size.width) * double(rect.size.height);
        if (rect_area <= 0 || area / rect_area < RECT_FILL_MIN)
            return std::nullopt;
        cv::Mat corners;
        cv::boxPoints(rect, corners);
        quad = order_points(corners);
    }

    const auto [w, h] = _side_lengths(quad);
    const double shorter = std::min(w, h);
    if (shorter < SIDE_MIN)
        return std::nullopt;
    const double aspect = std::max(w, h) / shorter;
    if (aspect < ASPECT_MIN || aspect > ASPECT_MAX)
        return std::nullopt;
    const double fill = area / std::max(w * h, 1.0);
    return std::pair{quad, area * std::min(fill, 1.0)};
}

std::pair<double, double> _side_lengths(const Quad& q) {
    const double w = (edge_length(q[0], q[1]) + edge_length(q[3], q[2])) / 2.0;
    const double h = (edge_length(q[0], q[3]) + edge_length(q[1], q[2])) / 2.0;
    return {w, h};
}

EdgeMaps::EdgeMaps(const cv::Mat& gray) { cv::GaussianBlur(gray, blur_, cv::Size(5, 5), 0); }

std::optional<cv::Mat> EdgeMaps::next() {
    cv::Mat out;
    switch (given_) {
    case 0: {
        const double med = ocr::GreyHistogram(blur_).median();
        const int lo = int(std::max(0.0, 0.66 * med));
        const int hi = int(std::min(255.0, 1.33 * med));
        cv::Mat edges;
        cv::Canny(blur_, edges, lo, std::max(hi, lo + 30));
        cv::morphologyEx(edges, out, cv::MORPH_CLOSE, morph_kernel(), cv::Point(-1, -1), 2);
        break;
    }
    case 1:
        cv::threshold(blur_, otsu_, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        cv::morphologyEx(otsu_, out, cv::MORPH_OPEN, morph_kernel());
        break;
    case 2: {
        cv::Mat inverse = 255 - otsu_;
        cv::morphologyEx(inverse, out, cv::MORPH_OPEN, morph_kernel());
        break;
    }
    default:
        return std::nullopt;
    }
    ++given_;
    return out;
}

Quad order_points(cv::InputArray points) {
    cv::Mat m = points.getMat();
    if (m.total() * size_t(m.channels()) != 8)
        throw std::invalid_argument("order_points: expected four (x, y) points");
    cv::Mat flat;
    m.reshape(1, 1).convertTo(flat, CV_32F); // reshape copies nothing; convertTo makes it ours
    std::array<cv::Point2f, 4> p;
    for (int i = 0; i < 4; ++i)
        p[i] = {flat.at<float>(2 * i), flat.at<float>(2 * i + 1)};

    // Extremes of x + y and y - x; the first point wins a tie. The four picks are independent, so a
    // shape turned exactly 45 degrees may put one point in two corners.
    int tl = 0, tr = 0, br = 0, bl = 0;
    for (int i = 1; i < 4; ++i) {
        const float s = p[i].x + p[i].y;
        const float d = p[i].y - p[i].x;
        if (s < p[tl].x + p[tl].y)
            tl = i;
        if (s > p[br].x + p[br].y)
            br = i;
        if (d < p[tr].y - p[tr].x)
            tr = i;
        if (d > p[bl].y - p[bl].x)
            bl = i;
    }
    return {p[tl], p[tr], p[br], p[bl]};
}

std::optional<Quad> find_document(const cv::Mat& frame, int work_width) {
    const int H = frame.rows;
    const int W = frame.cols;
    // The frame is examined at most work_width pixels wide, turned grey. Both steps are linear, so
    // turning grey first gives the same image up to rounding, at a third of the reduction's cost: this
    // runs on every preview frame.
    cv::Mat full_gray;
    if (frame.channels() > 1)
        cv::cvtColor(frame, full_gray, cv::COLOR_BGR2GRAY);
    else
        full_gray = frame;
    double s = 1.0;
    cv::Mat gray;
    if (W <= work_width) {
        gray = full_gray;
    } else {
        s = double(work_width) / W;
        const int ww = int(W * s);
        const int wh = int(H * s);
        // A very wide, very thin frame would shrink to no rows at all: no document fits in it.
        if (ww < 1 || wh < 1)
            return std::nullopt;
        if (full_gray.type() == CV_8UC1)
            gray = _area_reduce(full_gray, cv::Size(ww, wh));
        else
            cv::resize(full_gray, gray, cv::Size(ww, wh), 0, 0, cv::INTER_AREA);
    }
    const double total = double(gray.rows) * double(gray.cols);

    std::optional<Quad> best;
    double best_score = 0.0;
    EdgeMaps maps(gray);
    while (auto map = maps.next()) {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(*map, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        std::vector<double> areas(contours.size());
        for (size_t i = 0; i < contours.size(); ++i)
            areas[i] = cv::contourArea(contours[i]);
        // Stable, so equal areas keep the order findContours gave them.
        std::vector<size_t> order(contours.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return areas[a] > areas[b]; });
        order.resize(std::min<size_t>(order.size(), CONTOURS_PER_MAP));

        for (size_t i : order) {
            const auto c = _candidate(contours[i], total);
            if (c && c->second > best_score && _on_edges(maps.blurred(), c->first)) {
                best = c->first;
                best_score = c->second;
            }
        }
    }
    if (!best)
        return std::nullopt;
    for (auto& p : *best)
        p = {float(p.x / s), float(p.y / s)};
    return best;
}

cv::Mat warp_document(const cv::Mat& frame, cv::InputArray quad, int min_long, int max_long) {
    const Quad q = order_points(quad);
    const auto [w, h] = _side_lengths(q);
    const double longest = std::max(w, h);
    if (!(longest > 0))
        throw std::invalid_argument("warp_document: the quad has no extent");
    const double scale = std::min(std::max(min_long / longest, 1.0), max_long / longest);
    const double tw = w * scale;
    const double th = h * scale;
    if (!(tw >= 1 && th >= 1))
        throw std::invalid_argument("warp_document: the rectified image would be empty");
    const int iw = int(tw);
    const int ih = int(th);
    const std::array<cv::Point2f, 4> dst{cv::Point2f(0, 0), cv::Point2f(float(iw - 1), 0),
                                         cv::Point2f(float(iw - 1), float(ih - 1)),
                                         cv::Point2f(0, float(ih - 1))};
    const cv::Mat M = cv::getPerspectiveTransform(q.data(), dst.data());
    cv::Mat out;
    cv::warpPerspective(frame, out, M, cv::Size(iw, ih), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return out;
}

} // namespace docuvio::docdetect
