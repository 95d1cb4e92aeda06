#include "docuvio/ocr/ctc.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <limits>

namespace docuvio::ocr {
namespace {

bool is_digit(const QString& s) { return s.size() == 1 && s[0].isDigit(); }

} // namespace

std::vector<CtcChar> ctc_align(const float* logits, int classes, int steps, const AlphabetClasses& alphabet) {
    // Class by class over rows of the logits, which lie one after the other in memory.
    std::vector<float> best(steps, -std::numeric_limits<float>::infinity());
    std::vector<int> winner(steps, 0);
    for (int k : alphabet.classes()) {
        if (k >= classes)
            break;
        const float* row = logits + static_cast<size_t>(k) * steps;
        for (int t = 0; t < steps; ++t) {
            if (row[t] > best[t]) {
                best[t] = row[t];
                winner[t] = k;
            }
        }
    }

    std::vector<CtcChar> chars;
    int previous = 0;
    for (int t = 0; t < steps; ++t) {
        const int s = alphabet.symbol(winner[t]);
        if (s > 0 && s == previous)
            chars.back().last = t;
        else if (s > 0)
            chars.push_back({s, t, t, 0});
        previous = s;
    }

    // Softmax of the winning class over all classes, at each character's first step only:
    // 1 / sum(exp(l - winner)), classes the alphabet leaves out included. The logits of those steps
    // are gathered character by character so that the exponentials run over contiguous rows; the
    // net's logits lie within a few tens of each other, so nearly every class needs its exp.
    if (chars.empty())
        return chars;
    cv::Mat diffs(static_cast<int>(chars.size()), classes, CV_32F);
    for (int k = 0; k < classes; ++k) {
        const float* row = logits + static_cast<size_t>(k) * steps;
        for (size_t i = 0; i < chars.size(); ++i) {
            const int t = chars[i].first;
            // A class far above the winner (one the alphabet leaves out) must not overflow the float.
            diffs.at<float>(static_cast<int>(i), k) = std::min(row[t] - best[t], 80.0f);
        }
    }
    cv::exp(diffs, diffs);
    for (size_t i = 0; i < chars.size(); ++i)
        chars[i].prob = 1.0 / cv::sum(diffs.row(static_cast<int>(i)))[0];
    return chars;
}

LineReading ctc_decode(const float* logits, int classes, int steps, const AlphabetClasses& alphabet,
                       const cv::Mat& line, double step_width, GapRule rule) {
    const std::vector<CtcChar> chars = ctc_align(logits, classes, steps, alphabet);
    LineReading out;
    if (chars.empty())
        return out;
    double total = 0;
    for (const CtcChar& c : chars)
        total += c.prob;
    out.score = total / static_cast<double>(chars.size());

    // The characters other than blanks, each with whether a blank comes before it: one for any run of
    // blanks the recogniser gave between two characters, none at the ends.
    std::vector<const CtcChar*> glyphs;
    std::vector<bool> blank_before;
    bool blank = false;
    for (const CtcChar& c : chars) {
        if (c.symbol == alphabet.space()) {
            blank = !glyphs.empty();
            continue;
        }
        blank_before.push_back(blank);
        glyphs.push_back(&c);
        blank = false;
    }

    if (alphabet.space() >= 0 && !line.empty() && glyphs.size() >= 2) {
        const LineInk ink(line);
        if (!ink.empty()) {
            std::vector<Gap> gaps;
            for (size_t i = 1; i < glyphs.size(); ++i) {
                const double a = glyphs[i - 1]->centre(), b = glyphs[i]->centre();
                const int x0 = static_cast<int>((a + 0.5) * step_width);
                const int x1 = static_cast<int>((b + 0.5) * step_width);
                const cv::Range left = ink.inked(x0), right = ink.inked(x1);
                const double centres =
                    left == right ? 0 : (right.start + right.end - left.start - left.end) / 2.0;
                gaps.push_back({b - a, ink.white_run(x0, x1), centres,
                                is_digit(alphabet.text(glyphs[i - 1]->symbol)) &&
                                    is_digit(alphabet.text(glyphs[i]->symbol))});
            }
            const std::vector<bool> words = word_gaps(gaps, ink.height(), ink.stroke(), rule);
            for (size_t i = 1; i < glyphs.size(); ++i)
                blank_before[i] = blank_before[i] || words[i - 1];
        }
    }

    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (blank_before[i])
            out.text += QLatin1Char(' ');
        out.text += alphabet.text(glyphs[i]->symbol);
    }
    return out;
}

} // namespace docuvio::ocr
