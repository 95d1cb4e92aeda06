#include "docuvio/ocr/zone_recognizer.h"

#include "docuvio/ocr/config.h"
#include "docuvio/ocr/layers.h"
#include "docuvio/ocr/recognizer.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace docuvio::ocr {
namespace {

// The widest input: a zone line of 44 characters stretched to 7 steps each is about 1,250 columns.
constexpr int kMaxWidth = 3200;
constexpr size_t kMaxBatch = 8;

std::runtime_error load_error(const std::filesystem::path& file, const std::string& why) {
    return std::runtime_error("No se puede cargar el modelo del OCR: " + file.string() + " (" + why + ")");
}

// The strip's width at height kHeight, in proportion, rounded up to whole time steps.
int input_width(cv::Size size) {
    const double w = std::ceil(static_cast<double>(ZoneRecognizer::kHeight) * size.width / size.height);
    const int steps = std::max(4, static_cast<int>(std::ceil(w / ZoneRecognizer::kStride)));
    return std::min(kMaxWidth, steps * ZoneRecognizer::kStride);
}

cv::Mat as_grey(const cv::Mat& strip) {
    if (strip.depth() != CV_8U)
        throw std::invalid_argument("zone strips must be 8-bit images");
    cv::Mat grey;
    switch (strip.channels()) {
    case 1:
        return strip;
    case 3:
        cv::cvtColor(strip, grey, cv::COLOR_BGR2GRAY);
        return grey;
    case 4:
        cv::cvtColor(strip, grey, cv::COLOR_BGRA2GRAY);
        return grey;
    default:
        throw std::invalid_argument("zone strips must have 1, 3 or 4 channels");
    }
}

// Per time step, the softmax over the classes of logits laid out class-major (`classes` rows of
// `stride` values, of which the first `steps` are the strip's own).
cv::Mat softmax_steps(const float* logits, int classes, int stride, int steps) {
    cv::Mat probs(steps, classes, CV_32F);
    for (int t = 0; t < steps; ++t) {
        float* row = probs.ptr<float>(t);
        float top = logits[t];
        for (int k = 1; k < classes; ++k)
            top = std::max(top, logits[k * stride + t]);
        float sum = 0;
        for (int k = 0; k < classes; ++k)
            sum += row[k] = std::exp(logits[k * stride + t] - top);
        for (int k = 0; k < classes; ++k)
            row[k] /= sum;
    }
    return probs;
}

} // namespace

ZoneRecognizer::ZoneRecognizer(const std::filesystem::path& model) {
    require_file(model, "el modelo del OCR");
    register_layers(); // the model's convolutions are ours
    try {
        net_ = cv::dnn::readNetFromONNX(model.string());
    } catch (const cv::Exception& e) {
        throw load_error(model, e.err);
    }
    if (net_.empty())
        throw load_error(model, "vacío");
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // A file that loads may still be another net: it must read a blank strip into the zone's classes,
    // one step per kStride columns.
    const int shape[] = {1, 1, kHeight, 4 * kStride};
    cv::Mat out;
    try {
        net_.setInput(cv::Mat(4, shape, CV_32F, cv::Scalar(1)));
        out = net_.forward();
    } catch (const cv::Exception& e) {
        throw load_error(model, e.err);
    }
    if (out.dims != 4 || out.size[0] != 1 || out.size[1] != ZONE_CLASSES || out.size[2] != 1 ||
        out.size[3] != 4)
        throw load_error(model, "no da las clases de la zona");
}

std::vector<ZonePosteriors> ZoneRecognizer::read(const std::vector<cv::Mat>& strips) {
    std::vector<ZonePosteriors> out(strips.size());
    std::vector<cv::Mat> greys(strips.size());
    std::vector<size_t> order;
    for (size_t i = 0; i < strips.size(); ++i) {
        if (strips[i].empty())
            continue;
        greys[i] = as_grey(strips[i]);
        order.push_back(i);
    }
    auto width = [&](size_t i) { return input_width(greys[i].size()); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return width(a) < width(b); });
    std::vector<int> widths;
    for (size_t i : order)
        widths.push_back(width(i));
    for (const auto& [begin, end] : rec_batches(widths, kMaxBatch, kMaxBatchPadding))
        read_batch(greys, order, begin, end, out);
    for (size_t i = 0; i < strips.size(); ++i) {
        if (strips[i].empty())
            out[i].probs = cv::Mat(0, ZONE_CLASSES, CV_32F);
    }
    return out;
}

void ZoneRecognizer::read_batch(const std::vector<cv::Mat>& greys, const std::vector<size_t>& order,
                                size_t begin, size_t end, std::vector<ZonePosteriors>& out) {
    const int n = static_cast<int>(end - begin);
    const int width = input_width(greys[order[end - 1]].size());
    const int shape[] = {n, 1, kHeight, width};
    cv::Mat blob(4, shape, CV_32F);
    std::vector<int> own(static_cast<size_t>(n));
    for (int b = 0; b < n; ++b) {
        const cv::Mat& grey = greys[order[begin + static_cast<size_t>(b)]];
        const int w = input_width(grey.size());
        own[static_cast<size_t>(b)] = w;
        cv::Mat resized, padded;
        cv::resize(grey, resized, cv::Size(w, kHeight), 0, 0,
                   w < grey.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
        // The strip's last column repeated: the net was taught on padding of that kind, which reads as
        // blanks.
        cv::copyMakeBorder(resized, padded, 0, 0, 0, width - w, cv::BORDER_REPLICATE);
        cv::Mat plane(kHeight, width, CV_32F, blob.ptr<float>(b, 0));
        padded.convertTo(plane, CV_32F, 1.0 / 127.5, -1.0);
    }
    net_.setInput(blob);
    const cv::Mat logits = net_.forward(); // [n, classes, 1, width / kStride]
    const int stride = logits.size[3];
    for (int b = 0; b < n; ++b) {
        const size_t i = order[begin + static_cast<size_t>(b)];
        const int steps = own[static_cast<size_t>(b)] / kStride;
        out[i].probs = softmax_steps(logits.ptr<float>(b), ZONE_CLASSES, stride, steps);
        out[i].step_width = static_cast<double>(greys[i].cols) * kStride / own[static_cast<size_t>(b)];
    }
}

} // namespace docuvio::ocr
