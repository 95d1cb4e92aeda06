#pragma once
// Blanks between words that the recogniser leaves out. It was trained mostly on Chinese, which has no
// blanks, and on Latin print it often reads two words as one ("ZARAGOZAZARAGOZA"). Where two characters
// lie in the CTC alignment tells little alone (a step or two more across a blank than within a word);
// the line image shows the blank as a run of columns without ink, wider than the line's own room
// between letters.
#include <opencv2/core/mat.hpp>

#include <vector>

namespace docuvio::ocr {

// The ink of a text line, column by column, in the band of rows that holds most of it.
class LineInk {
public:
    // `grey`: 8-bit, one channel. Ink is the side of Otsu's threshold that covers less of the image,
    // so light print on a dark ground is read as well as dark print on light stock; where that
    // threshold splits the ground itself (a light gradient along the line), ink is what stands out
    // from its own surroundings.
    explicit LineInk(const cv::Mat& grey);

    bool empty() const { return height_ == 0; }
    // Rows of the band: the height of capitals, or of small letters in a line mostly of them.
    int height() const { return height_; }
    // Width of a stroke: the typical run of ink across the band or down it, whichever is shorter.
    double stroke() const { return stroke_; }
    // The longest run of columns without ink in the band, among columns [x0, x1) (clipped to the line).
    int white_run(int x0, int x1) const;
    // The run of inked columns that holds column x, or the nearest one; empty when the line has none.
    cv::Range inked(int x) const;

private:
    std::vector<int> column_ink_;
    std::vector<cv::Range> inked_;
    int height_ = 0;
    double stroke_ = 0;
};

// The room between two consecutive characters of a line.
struct Gap {
    double steps = 0;    // distance of their positions in the CTC alignment, in time steps
    int white = 0;       // longest run of ink-free columns between those positions, in pixels
    double centres = 0;  // distance of the middles of the inked column runs they lie in; 0 for one run
    bool digits = false; // both are digits
};

// What decides that a gap is a blank between words. Alignment: the characters lie well further apart
// than the line's median. Image: the white run is clearly wider than the line's run between letters
// and than a stroke, and a fair part of the text height. Combined (the one reading uses): the image's
// evidence where the alignment does not set the characters closer than usual, or a white run too wide
// for any room between letters; between two digits, also ink whose middles lie clearly further apart
// than the line's other digits do. Digits share one width in most faces, so a narrow "1" stands
// amid wide white runs of its own that are no blank ("10117", "1994").
enum class GapRule { Alignment, Image, Combined };

// For each of a line's gaps, whether it is a blank between words; `height` and `stroke` as LineInk
// measures them.
std::vector<bool> word_gaps(const std::vector<Gap>& gaps, double height, double stroke,
                            GapRule rule = GapRule::Combined);

} // namespace docuvio::ocr
