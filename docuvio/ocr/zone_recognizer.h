#pragma once
// Our own recogniser of machine-readable zone lines: a small convolutional net, trained on drawn OCR-B
// and plain sans lines (tools/train_zone.py), that knows only the zone's 37 characters. It reads a
// strip at height 32 with one time step per 4 pixels and gives what it saw along it as ZonePosteriors,
// for the zone's own decoding. Run on cv::dnn, its convolutions on our own layers (layers.h).
#include "docuvio/ocr/zone.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/dnn/dnn.hpp>

#include <filesystem>
#include <vector>

namespace docuvio::ocr {

class ZoneRecognizer {
public:
    static constexpr int kHeight = 32; // input rows
    static constexpr int kStride = 4;  // input columns per time step

    // Loads the model and checks it gives the zone's classes. Throws std::runtime_error naming the file
    // when it is missing, cannot be loaded or is not a zone model.
    explicit ZoneRecognizer(const std::filesystem::path& model);

    // One ZonePosteriors per strip (8-bit; grey, BGR or BGRA), in the order given. A strip is read at
    // height 32, its width in proportion; strips of similar width are read together. An empty strip
    // gives posteriors of no steps. Not for several threads at once: the net holds per-call state.
    std::vector<ZonePosteriors> read(const std::vector<cv::Mat>& strips);

private:
    void read_batch(const std::vector<cv::Mat>& greys, const std::vector<size_t>& order, size_t begin,
                    size_t end, std::vector<ZonePosteriors>& out);

    cv::dnn::Net net_;
};

} // namespace docuvio::ocr
