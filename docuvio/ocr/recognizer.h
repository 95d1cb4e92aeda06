#pragma once
// Text-line recognition: the PP-OCR recogniser on cv::dnn with CTC decoding. Lines of similar
// proportions are read together in batches.
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/ctc.h"

#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/dnn/dnn.hpp>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace docuvio::ocr {

// The classes of the recogniser: 0 is the CTC blank, 1..n the lines of the dictionary, n + 1 a blank
// space. Throws std::runtime_error naming the file when it is missing, unreadable or empty.
std::vector<QString> load_charset(const std::filesystem::path& dictionary);

// Width in pixels of the recogniser's input for a line of `size`: height scaled to `height`, the width
// in proportion, rounded up to a multiple of 8, at least `min_width` (at least `height` for a region
// taller than wide) and at most `max_width`.
int rec_input_width(cv::Size size, int height, int min_width, int max_width);

// Consecutive runs of `widths` (ascending) read as one batch each: at most `max_count` lines, and
// the batch's padding (every line padded to the widest) at most `max_padding` of the lines' own width.
std::vector<std::pair<size_t, size_t>> rec_batches(const std::vector<int>& widths, size_t max_count,
                                                   double max_padding);

inline constexpr double kMaxBatchPadding = 0.25;

// Turns the recogniser's output for one line into its reading: `logits`, `classes` and `steps` as
// ctc_decode takes them, `line` the line as read (8-bit grey, `step_width` pixels per time step).
using LineDecoder = std::function<LineReading(const float* logits, int classes, int steps,
                                              const cv::Mat& line, double step_width)>;

// Called with the recogniser's output for one line: its index among the lines given, then as
// LineDecoder.
using LineSink = std::function<void(size_t index, const float* logits, int classes, int steps,
                                    const cv::Mat& line, double step_width)>;

// The recogniser's input for lines (8-bit BGR) read together: each resized to `height` in proportion
// (at most `width` wide), normalised, and padded on the right to `width` with zeros (mid-grey):
// lines.size() x 3 x height x width. With `greys`, also each line as resized, in grey, unpadded.
cv::Mat rec_input_blob(const std::vector<cv::Mat>& lines, int height, int width,
                       std::vector<cv::Mat>* greys = nullptr);

class Recognizer {
public:
    Recognizer(const Config& config, cv::dnn::Net net, std::vector<QString> charset);
    // One reading per line image (8-bit BGR), in the order given, over `alphabet`.
    std::vector<LineReading> recognize(const std::vector<cv::Mat>& lines,
                                       Alphabet alphabet = Alphabet::Latin);
    // The same, each line decoded by `decode`, one line at a time on the calling thread.
    std::vector<LineReading> recognize(const std::vector<cv::Mat>& lines, const LineDecoder& decode);
    // For each line (8-bit BGR, one line of a machine-readable zone), what the recogniser saw along it
    // over the zone's characters. An empty line gives no steps.
    std::vector<ZonePosteriors> zone_posteriors(const std::vector<cv::Mat>& lines);
    // Lets go of the tensors of the last batch. A net keeps them for a next input of the same size;
    // run on the smallest input, it hands them back to the allocator, where the other net finds them.
    void release_tensors();

private:
    // `concurrent`: `sink` may run for several lines at once, on OpenCV's threads.
    void read(const std::vector<cv::Mat>& lines, const LineSink& sink, bool concurrent);
    std::vector<LineReading> read(const std::vector<cv::Mat>& lines, const LineDecoder& decode,
                                  bool concurrent_decode);
    void read_batch(const std::vector<cv::Mat>& lines, const std::vector<size_t>& order, size_t begin,
                    size_t end, const LineSink& sink, bool concurrent);

    cv::dnn::Net net_;
    bool holding_ = false;
    std::vector<QString> charset_;
    AlphabetClasses latin_;
    AlphabetClasses mrz_;
    std::vector<int> zone_class_; // per class: its column in ZonePosteriors (0: the blank), or -1
    int height_;
    int min_width_;
    int max_width_;
    int batch_;
};

} // namespace docuvio::ocr
