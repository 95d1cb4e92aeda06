#include "docuvio/ocr/recognizer.h"

#include "docuvio/ocr/zone_classes.h"

#include <QFile>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace docuvio::ocr {
namespace {

int proportional_width(cv::Size size, int height) {
    if (size.height <= 0 || size.width <= 0)
        return 1;
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(height) * size.width / size.height)));
}

} // namespace

std::vector<QString> load_charset(const std::filesystem::path& dictionary) {
    require_file(dictionary, "el diccionario del OCR");
    QFile f(QString::fromStdString(dictionary.string()));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("No se puede leer el diccionario del OCR: " + dictionary.string());
    const QByteArray data = f.readAll();
    if (data.isEmpty())
        throw std::runtime_error("El diccionario del OCR está vacío: " + dictionary.string());
    std::vector<QString> charset{QString()}; // the CTC blank
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        charset.push_back(QString::fromUtf8(line));
    }
    // A final line break leaves an empty last entry that is no class.
    if (data.endsWith('\n'))
        charset.pop_back();
    charset.push_back(QStringLiteral(" "));
    return charset;
}

int rec_input_width(cv::Size size, int height, int min_width, int max_width) {
    // A region taller than wide holds at most a narrow glyph or text turned sideways (read in another
    // orientation of the page): padding it to the width of a line would cost as much as reading one.
    const int least = size.height > size.width ? std::min(height, min_width) : min_width;
    const int w = std::clamp(proportional_width(size, height), least, max_width);
    return (w + 7) / 8 * 8;
}

Recognizer::Recognizer(const Config& config, cv::dnn::Net net, std::vector<QString> charset)
    : net_(std::move(net)), charset_(std::move(charset)), latin_(charset_, Alphabet::Latin),
      mrz_(charset_, Alphabet::Mrz), zone_class_(zone_classes(charset_)), height_(config.rec_height),
      min_width_(config.rec_min_width), max_width_(config.rec_max_width), batch_(config.rec_batch) {}

std::vector<std::pair<size_t, size_t>> rec_batches(const std::vector<int>& widths, size_t max_count,
                                                   double max_padding) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t begin = 0; begin < widths.size();) {
        size_t end = begin + 1;
        double sum = widths[begin];
        // Widths ascend, so the candidate is the widest of the batch it would join.
        for (; end < widths.size() && end - begin < max_count; ++end) {
            const double padded = static_cast<double>(widths[end]) * static_cast<double>(end - begin + 1);
            if (padded > (1.0 + max_padding) * (sum + widths[end]))
                break;
            sum += widths[end];
        }
        out.emplace_back(begin, end);
        begin = end;
    }
    return out;
}

std::vector<LineReading> Recognizer::recognize(const std::vector<cv::Mat>& lines, Alphabet alphabet) {
    const AlphabetClasses& classes = alphabet == Alphabet::Mrz ? mrz_ : latin_;
    // Our own decoding keeps no state, so the lines of a batch are decoded side by side: one after the
    // other they held up every thread for a few milliseconds per read.
    return read(
        lines,
        [&](const float* logits, int n, int steps, const cv::Mat& line, double step_width) {
            return ctc_decode(logits, n, steps, classes, line, step_width);
        },
        true);
}

std::vector<LineReading> Recognizer::recognize(const std::vector<cv::Mat>& lines, const LineDecoder& decode) {
    return read(lines, decode, false);
}

std::vector<LineReading> Recognizer::read(const std::vector<cv::Mat>& lines, const LineDecoder& decode,
                                          bool concurrent_decode) {
    std::vector<LineReading> out(lines.size());
    read(
        lines,
        [&](size_t i, const float* logits, int classes, int steps, const cv::Mat& line, double step_width) {
            out[i] = decode(logits, classes, steps, line, step_width);
        },
        concurrent_decode);
    return out;
}

std::vector<ZonePosteriors> Recognizer::zone_posteriors(const std::vector<cv::Mat>& lines) {
    std::vector<ZonePosteriors> out(lines.size());
    read(
        lines,
        [&](size_t i, const float* logits, int classes, int steps, const cv::Mat& line, double step_width) {
            // The steps of the line itself, not of the padding that lines read together share.
            const int own = std::min(steps, static_cast<int>(std::ceil(line.cols / step_width)));
            out[i].probs = zone_softmax(logits, classes, steps, own, zone_class_, FILLER_WEIGHT);
            out[i].step_width = step_width * lines[i].cols / std::max(line.cols, 1);
        },
        true);
    return out;
}

void Recognizer::read(const std::vector<cv::Mat>& lines, const LineSink& sink, bool concurrent) {
    std::vector<size_t> order;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty())
            order.push_back(i);
    }
    auto width = [&](size_t i) { return rec_input_width(lines[i].size(), height_, min_width_, max_width_); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return width(a) < width(b); });
    std::vector<int> widths;
    for (size_t i : order)
        widths.push_back(width(i));
    // Lines of similar widths share a batch, so that little of any input is padding. One net reads them
    // all, each layer spread over every thread, widest first: the memory of the widest batch then
    // serves every later one, and no read touches fresh pages after the first.
    const auto batches = rec_batches(widths, static_cast<size_t>(batch_), kMaxBatchPadding);
    for (auto it = batches.rbegin(); it != batches.rend(); ++it)
        read_batch(lines, order, it->first, it->second, sink, concurrent);
}

cv::Mat rec_input_blob(const std::vector<cv::Mat>& lines, int height, int width,
                       std::vector<cv::Mat>* greys) {
    const int shape[] = {static_cast<int>(lines.size()), 3, height, width};
    cv::Mat blob(4, shape, CV_32F, cv::Scalar(0)); // zero is mid-grey after normalisation
    for (size_t b = 0; b < lines.size(); ++b) {
        const int w = std::min(width, proportional_width(lines[b].size(), height));
        cv::Mat resized;
        cv::resize(lines[b], resized, cv::Size(w, height), 0, 0, cv::INTER_LINEAR);
        if (greys)
            cv::cvtColor(resized, greys->emplace_back(), cv::COLOR_BGR2GRAY);
        cv::Mat channels[3];
        cv::split(resized, channels);
        for (int c = 0; c < 3; ++c) {
            cv::Mat plane(height, width, CV_32F, blob.ptr<float>(static_cast<int>(b), c));
            channels[c].convertTo(plane(cv::Rect(0, 0, w, height)), CV_32F, 1.0 / 127.5, -1.0);
        }
    }
    return blob;
}

void Recognizer::read_batch(const std::vector<cv::Mat>& lines, const std::vector<size_t>& order, size_t begin,
                            size_t end, const LineSink& sink, bool concurrent) {
    const int n = static_cast<int>(end - begin);
    std::vector<cv::Mat> batch;
    int width = 0;
    for (size_t i = begin; i < end; ++i) {
        batch.push_back(lines[order[i]]);
        width = std::max(width, rec_input_width(batch.back().size(), height_, min_width_, max_width_));
    }
    std::vector<cv::Mat> greys; // the lines as read, where decoding looks for blanks between words
    const cv::Mat blob = rec_input_blob(batch, height_, width, &greys);

    net_.setInput(blob);
    const cv::Mat logits = net_.forward(); // [n, classes, 1, steps]
    holding_ = true;
    CV_Assert(logits.dims == 4 && logits.size[0] == n);
    const int classes = logits.size[1];
    const int steps = logits.size[3];
    if (classes != static_cast<int>(charset_.size()))
        throw std::runtime_error("El diccionario del OCR no corresponde al modelo de reconocimiento (" +
                                 std::to_string(charset_.size()) + " clases para " + std::to_string(classes) +
                                 ")");
    const auto decode_line = [&](int b) {
        sink(order[begin + b], logits.ptr<float>(b), classes, steps, greys[b],
             static_cast<double>(width) / steps);
    };
    if (concurrent && n > 1) {
        cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& r) {
            for (int b = r.start; b < r.end; ++b)
                decode_line(b);
        });
    } else {
        for (int b = 0; b < n; ++b)
            decode_line(b);
    }
}

void Recognizer::release_tensors() {
    if (!holding_)
        return;
    const int smallest[] = {1, 3, height_, 8};
    net_.setInput(cv::Mat(4, smallest, CV_32F, cv::Scalar(0)));
    net_.forward();
    holding_ = false;
}

} // namespace docuvio::ocr
