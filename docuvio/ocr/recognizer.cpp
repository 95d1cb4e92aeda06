#include "docuvio/ocr/recognizer.h"

#include <QFile>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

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

Recognizer::Recognizer(const Config& config, std::vector<cv::dnn::Net> nets, std::vector<QString> charset)
    : nets_(std::move(nets)), charset_(std::move(charset)), latin_(charset_, Alphabet::Latin),
      mrz_(charset_, Alphabet::Mrz), height_(config.rec_height), min_width_(config.rec_min_width),
      max_width_(config.rec_max_width), batch_(config.rec_batch) {
    CV_Assert(!nets_.empty());
}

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
    return recognize(lines,
                     [&](const float* logits, int n, int steps, const cv::Mat& line, double step_width) {
                         return ctc_decode(logits, n, steps, classes, line, step_width);
                     });
}

std::vector<LineReading> Recognizer::recognize(const std::vector<cv::Mat>& lines, const LineDecoder& decode) {
    std::vector<LineReading> out(lines.size());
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
    // Lines of similar widths share a batch, so that little of any input is padding.
    const auto batches = rec_batches(widths, static_cast<size_t>(batch_), kMaxBatchPadding);

    const size_t workers = std::min(nets_.size(), batches.size());
    if (workers <= 1) {
        for (const auto& [begin, end] : batches)
            read_batch(nets_[0], lines, order, begin, end, decode, out);
        return out;
    }

    // Several nets side by side, each taking the next batch, widest first so that the last ones to
    // finish are short.
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> errors(workers);
    auto work = [&](size_t w) {
        try {
            for (size_t b; (b = next.fetch_add(1)) < batches.size();) {
                const auto& [begin, end] = batches[batches.size() - 1 - b];
                read_batch(nets_[w], lines, order, begin, end, decode, out);
            }
        } catch (...) {
            errors[w] = std::current_exception();
            next = batches.size();
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back(work, w);
    work(0);
    for (auto& t : threads)
        t.join();
    for (const auto& e : errors) {
        if (e)
            std::rethrow_exception(e);
    }
    return out;
}

void Recognizer::read_batch(cv::dnn::Net& net, const std::vector<cv::Mat>& lines,
                            const std::vector<size_t>& order, size_t begin, size_t end,
                            const LineDecoder& decode, std::vector<LineReading>& out) const {
    const int n = static_cast<int>(end - begin);
    int width = 0;
    for (size_t i = begin; i < end; ++i)
        width = std::max(width, rec_input_width(lines[order[i]].size(), height_, min_width_, max_width_));

    const int shape[] = {n, 3, height_, width};
    cv::Mat blob(4, shape, CV_32F, cv::Scalar(0)); // zero is mid-grey after normalisation
    std::vector<cv::Mat> greys(n); // the lines as read, where decoding looks for blanks between words
    for (int b = 0; b < n; ++b) {
        const cv::Mat& line = lines[order[begin + b]];
        const int w = std::min(width, proportional_width(line.size(), height_));
        cv::Mat resized;
        cv::resize(line, resized, cv::Size(w, height_), 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(resized, greys[b], cv::COLOR_BGR2GRAY);
        cv::Mat channels[3];
        cv::split(resized, channels);
        for (int c = 0; c < 3; ++c) {
            cv::Mat plane(height_, width, CV_32F, blob.ptr<float>(b, c));
            channels[c].convertTo(plane(cv::Rect(0, 0, w, height_)), CV_32F, 1.0 / 127.5, -1.0);
        }
    }

    net.setInput(blob);
    const cv::Mat logits = net.forward(); // [n, classes, 1, steps]
    CV_Assert(logits.dims == 4 && logits.size[0] == n);
    const int classes = logits.size[1];
    const int steps = logits.size[3];
    if (classes != static_cast<int>(charset_.size()))
        throw std::runtime_error("El diccionario del OCR no corresponde al modelo de reconocimiento (" +
                                 std::to_string(charset_.size()) + " clases para " + std::to_string(classes) +
                                 ")");
    for (int b = 0; b < n; ++b)
        out[order[begin + b]] =
            decode(logits.ptr<float>(b), classes, steps, greys[b], static_cast<double>(width) / steps);
}

} // namespace docuvio::ocr
