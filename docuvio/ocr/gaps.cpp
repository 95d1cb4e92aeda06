#include "docuvio/ocr/gaps.h"
#include "docuvio/ocr/statistics.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>

namespace docuvio::ocr {
namespace {

// The line's room between letters: this low quantile of its white runs (see word_gaps).
constexpr double LETTER_QUANTILE = 0.3;
// A blank in the alignment: its characters lie this many time steps further apart than the line's
// median pitch. A blank costs the recogniser a step or two of its own, while letters of one word vary
// by a step at most.
constexpr double BLANK_STEPS = 1.5;
// A blank in the image: a white run half as wide again as the room between letters, plus a stroke (a
// letter's own room varies by about one), and at least this share of the text height (a blank is
// about the width of a narrow letter, where the room between letters is a fraction of it).
constexpr double BLANK_LETTERS = 1.5;
constexpr double BLANK_HEIGHT = 0.3;
// A white run too wide for any room between letters, whatever the alignment says: twice that room plus
// a stroke, and at least this share of the text height.
constexpr double WIDE_LETTERS = 2.0;
constexpr double WIDE_HEIGHT = 0.4;
// Between two digits, a blank also sets their inks' middles this many times as far apart as the line's
// other digits lie (figures share one width, so their middles lie evenly apart within a number); the
// line's figures count from this many gaps between digits on.
constexpr double FIGURE_SPREAD = 1.15;
constexpr size_t MIN_FIGURE_GAPS = 2;

// Lengths of the runs of non-zero values among the `count` values of `line`.
void ink_runs(const uchar* line, int count, std::vector<double>& runs) {
    int run = 0;
    for (int i = 0; i < count; ++i) {
        if (line[i]) {
            ++run;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run)
        runs.push_back(run);
}

// Ink of an 8-bit image: the side of Otsu's threshold that covers less of it, as 0 and 1.
cv::Mat minority_side(const cv::Mat& grey) {
    cv::Mat ink;
    cv::threshold(grey, ink, 0, 1, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    if (2 * static_cast<size_t>(cv::countNonZero(ink)) > ink.total())
        ink = 1 - ink;
    return ink;
}

// Whether `ink` has columns inked from top to bottom side by side over at least its height: no print
// does, while ground taken for ink does.
bool has_solid_block(const cv::Mat& ink) {
    cv::Mat columns;
    cv::reduce(ink, columns, 0, cv::REDUCE_SUM, CV_32S);
    int run = 0;
    for (int x = 0; x < columns.cols; ++x) {
        run = columns.at<int>(x) == ink.rows ? run + 1 : 0;
        if (run >= ink.rows)
            return true;
    }
    return false;
}

// Whether the print of an 8-bit line is darker than its ground: the ground covers most of a line, so
// the median is the ground's, and the darkest values lie further below it than the lightest above.
bool dark_print(const cv::Mat& grey) {
    const GreyHistogram histogram(grey);
    const int ground = histogram.level(0.5);
    return ground - histogram.level(0.02) >= histogram.level(0.98) - ground;
}

} // namespace

LineInk::LineInk(const cv::Mat& grey) {
    CV_Assert(grey.empty() || grey.type() == CV_8UC1);
    if (grey.empty())
        return;
    cv::Mat ink = minority_side(grey);
    if (has_solid_block(ink)) {
        // One threshold for the whole line split its ground: a light gradient along the line leaves one
        // end all "ink" and the other without any. The print stands out from its own surroundings,
        // though: closing the line with a square wider than any stroke leaves its ground under dark
        // print (opening it, under light print), and the print is what differs from that ground.
        const int side = std::max(3, (grey.rows / 2) | 1);
        cv::Mat print;
        cv::morphologyEx(grey, print, dark_print(grey) ? cv::MORPH_BLACKHAT : cv::MORPH_TOPHAT,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)));
        ink = minority_side(print);
    }

    std::vector<int> rows(ink.rows);
    int most = 0;
    for (int y = 0; y < ink.rows; ++y) {
        rows[y] = cv::countNonZero(ink.row(y));
        most = std::max(most, rows[y]);
    }
    if (most == 0)
        return;
    // Ascenders, descenders, accents and specks reach beyond the band; the body of the letters fills it.
    int top = 0, bottom = ink.rows;
    while (4 * rows[top] < most)
        ++top;
    while (4 * rows[bottom - 1] < most)
        --bottom;
    const cv::Mat band = ink.rowRange(top, bottom);
    height_ = bottom - top;

    std::vector<double> across, down;
    std::vector<int> running(band.cols, 0); // the run of ink each column is in, row by row
    for (int y = 0; y < band.rows; ++y) {
        const uchar* row = band.ptr<uchar>(y);
        ink_runs(row, band.cols, across);
        for (int x = 0; x < band.cols; ++x) {
            if (row[x]) {
                ++running[x];
            } else if (running[x]) {
                down.push_back(running[x]);
                running[x] = 0;
            }
        }
    }
    for (int run : running) {
        if (run)
            down.push_back(run);
    }
    cv::Mat columns;
    cv::reduce(band, columns, 0, cv::REDUCE_SUM, CV_32S);
    column_ink_.assign(columns.ptr<int>(), columns.ptr<int>() + band.cols);
    for (int x = 0; x < band.cols; ++x) {
        if (column_ink_[x] == 0)
            continue;
        if (!inked_.empty() && inked_.back().end == x)
            ++inked_.back().end;
        else
            inked_.emplace_back(x, x + 1);
    }
    // Runs across a horizontal bar, or down a vertical stem, are longer than the stroke; the shorter
    // median of the two directions is the stroke.
    stroke_ = std::min(median(across), median(down));
}

int LineInk::white_run(int x0, int x1) const {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, static_cast<int>(column_ink_.size()));
    int best = 0, run = 0;
    for (int x = x0; x < x1; ++x) {
        run = column_ink_[x] == 0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

cv::Range LineInk::inked(int x) const {
    cv::Range nearest = cv::Range::all();
    int distance = std::numeric_limits<int>::max();
    for (const cv::Range& r : inked_) {
        const int d = x < r.start ? r.start - x : x >= r.end ? x - r.end + 1 : 0;
        if (d < distance) {
            distance = d;
            nearest = r;
        }
    }
    return distance == std::numeric_limits<int>::max() ? cv::Range() : nearest;
}

std::vector<bool> word_gaps(const std::vector<Gap>& gaps, double height, double stroke, GapRule rule) {
    std::vector<bool> out(gaps.size(), false);
    if (gaps.empty())
        return out;
    std::vector<double> steps, whites, figures;
    for (const Gap& g : gaps) {
        steps.push_back(g.steps);
        whites.push_back(g.white);
        if (g.digits && g.centres > 0)
            figures.push_back(g.centres);
    }
    // The line's own measures. Its run between letters is a low quantile, not the median: short words
    // ("22 04 1994") give a line nearly as many blanks as letter gaps.
    const double pitch = median(steps);
    const double letter = quantile(whites, LETTER_QUANTILE);
    const double figure = figures.size() >= MIN_FIGURE_GAPS ? median(figures) : 0;
    for (size_t i = 0; i < gaps.size(); ++i) {
        const Gap& g = gaps[i];
        const bool white = g.white >= std::max(BLANK_LETTERS * letter + stroke, BLANK_HEIGHT * height);
        const bool wide = g.white >= std::max(WIDE_LETTERS * letter + stroke, WIDE_HEIGHT * height);
        switch (rule) {
        case GapRule::Alignment:
            out[i] = g.steps >= pitch + BLANK_STEPS;
            break;
        case GapRule::Image:
            out[i] = white;
            break;
        case GapRule::Combined:
            out[i] = (wide || (white && g.steps >= pitch)) &&
                     (!g.digits || figure == 0 || g.centres == 0 || g.centres >= FIGURE_SPREAD * figure);
            break;
        }
    }
    return out;
}

} // namespace docuvio::ocr
