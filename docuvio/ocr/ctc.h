#pragma once
// Greedy CTC decoding of one recognised line over the classes of an alphabet, with the blanks between
// words that the recogniser left out restored from the line image.
#include "docuvio/ocr/alphabet.h"
#include "docuvio/ocr/gaps.h"

#include <QString>

#include <opencv2/core/mat.hpp>

#include <vector>

namespace docuvio::ocr {

struct LineReading {
    QString text;
    double score = 0.0; // mean probability of the characters kept; 0 when none
};

// One character of the alignment: its symbol (AlphabetClasses) and the time steps it won.
struct CtcChar {
    int symbol = 0;
    int first = 0;
    int last = 0;
    double prob = 0; // at its first step, softmax over all the recogniser's classes
    double centre() const { return (first + last) / 2.0; }
};

// `logits` holds `classes` rows of `steps` values (class-major, as the net gives them). At each step
// the class of highest logit among those the alphabet keeps wins (the first on a tie); steps of one
// symbol in a row make one character, and CTC blanks fall away.
std::vector<CtcChar> ctc_align(const float* logits, int classes, int steps, const AlphabetClasses& alphabet);

// The line's text: the characters of ctc_align, one blank between words and none at either end; the
// score is the mean probability of the characters kept. When the alphabet has a blank and `line` is
// given (the line as the recogniser read it, 8-bit grey, `step_width` pixels per time step), gaps
// that `rule` takes for blanks between words get one.
LineReading ctc_decode(const float* logits, int classes, int steps, const AlphabetClasses& alphabet,
                       const cv::Mat& line = {}, double step_width = 8, GapRule rule = GapRule::Combined);

} // namespace docuvio::ocr
