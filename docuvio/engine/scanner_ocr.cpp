/*
 * Holds one shared OCR engine and turns its raw results into the text boxes, regions and rows that
 * the scanner works with. Each read fetches the engine through get_ocr, which builds it on first
 * need, and picks detection, recognition or both for that pass. The engine's result lists are
 * optional, so they are checked before use and a missing one gives an empty or zero result.
 * Joining boxes into rows is pure geometry and needs no engine.
 */
#include "docuvio/engine/scanner_ocr.h"
#include "docuvio/engine/scanner_ocr_detail.h"

#include "docuvio/ocr/config.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/platform/paths.h"
#include "docuvio/readers/text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace docuvio::scanner {
namespace {

// Guards the creation of the engine (and the test seam's swaps), nothing else: reads are not
// locked, the system runs one scan at a time.
std::mutex _ocr_lock;
OcrEnginePtr _ocr_engine;
OcrFactory _ocr_factory; // empty: the real engine beside the executable

} // namespace

// An empty `dir` is resolved when the factory runs, not when it is made.
OcrFactory ppocr_factory(std::filesystem::path dir) {
    return [dir = std::move(dir)]() -> OcrEnginePtr {
        const std::filesystem::path folder = dir.empty() ? platform::executable_dir() : dir;
        return ocr::PpOcrEngine::create(folder / ocr::kConfigFileName);
    };
}

OcrEnginePtr get_ocr() {
    std::lock_guard lock(_ocr_lock);
    if (!_ocr_engine) {
        OcrEnginePtr engine = _ocr_factory ? _ocr_factory() : ppocr_factory()();
        // Checked before the shared pointer is set, so a factory that returns null is asked again
        // on the next call.
        if (!engine)
            throw std::runtime_error("No se pudo crear el motor de OCR");
        _ocr_engine = std::move(engine);
    }
    // The caller gets its own share, so an engine swapped out by ScopedOcrFactory lives on until a
    // read already using it ends.
    return _ocr_engine;
}

// An empty `factory` makes get_ocr fall back to the real engine. Nested scopes must end in reverse
// order, since each puts back what it found.
ScopedOcrFactory::ScopedOcrFactory(OcrFactory factory) {
    std::lock_guard lock(_ocr_lock);
    saved_factory_ = std::exchange(_ocr_factory, std::move(factory));
    saved_engine_ = std::exchange(_ocr_engine, nullptr);
}

ScopedOcrFactory::~ScopedOcrFactory() {
    std::lock_guard lock(_ocr_lock);
    _ocr_factory = std::move(saved_factory_);
    _ocr_engine = std::move(saved_engine_);
}

std::vector<Region> _read_regions(const cv::Mat& img) {
    const ocr::ReadResult r = get_ocr()->read(img, {.det = true, .rec = true});
    if (!r.boxes || !r.texts)
        return {};
    const size_t scores = r.scores ? r.scores->size() : 0;
    // The lists are read by one index, so the shortest sets the count; without scores it is 0 and
    // no region comes back.
    const size_t n = std::min({r.boxes->size(), r.texts->size(), scores});
    std::vector<Region> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto& corners = (*r.boxes)[i];
        if (corners.empty())
            continue;
        // Starting from the first corner rather than from zero keeps the image origin out of the
        // rectangle.
        TextBox b{(*r.texts)[i], (*r.scores)[i], corners[0].x, corners[0].y, corners[0].x, corners[0].y};
        for (const auto& p : corners) {
            b.x0 = std::min(b.x0, static_cast<double>(p.x));
            b.y0 = std::min(b.y0, static_cast<double>(p.y));
            b.x1 = std::max(b.x1, static_cast<double>(p.x));
            b.y1 = std::max(b.y1, static_cast<double>(p.y));
        }
        out.push_back({std::move(b), corners});
    }
    return out;
}

std::vector<TextBox> _run_ocr(const cv::Mat& img) {
    std::vector<TextBox> out;
    for (Region& r : _read_regions(img))
        out.push_back(std::move(r.box));
    return out;
}

std::vector<std::vector<cv::Point2f>> _detect_regions(const cv::Mat& img) {
    const ocr::ReadResult r = get_ocr()->read(img, {.det = true, .rec = false});
    return r.boxes ? *r.boxes : std::vector<std::vector<cv::Point2f>>{};
}

// Zero stands for no pixels, no text or no score, so _likely_order can add up and compare the
// results without special cases.
double _line_confidence(const cv::Mat& img) {
    if (img.rows == 0 || img.cols == 0)
        return 0.0;
    const ocr::ReadResult r = get_ocr()->read(img, {.det = false, .rec = true});
    if (!r.texts || r.texts->empty() || r.texts->front().isEmpty() || !r.scores || r.scores->empty())
        return 0.0;
    return r.scores->front();
}

QString _recognize_strip(const cv::Mat& img) {
    if (img.rows == 0 || img.cols == 0)
        return {};
    // A strip is cut across an MRZ line, which holds nothing but the MRZ alphabet.
    const ocr::ReadResult r =
        get_ocr()->read(img, {.det = false, .rec = true, .alphabet = ocr::Alphabet::Mrz});
    if (!r.texts || r.texts->empty())
        return {};
    const QString& first = r.texts->front();
    return text::length(first) > 3 ? first : QString();
}

std::vector<Row> _rows(const std::vector<TextBox>& boxes, const QString& joiner) {
    std::vector<const TextBox*> sorted;
    for (const auto& b : boxes)
        sorted.push_back(&b);
    // Only the last group is tried below, which works because centres arrive in ascending order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextBox* a, const TextBox* b) { return a->yc() < b->yc(); });

    std::vector<std::vector<const TextBox*>> groups;
    for (const TextBox* b : sorted) {
        if (!groups.empty()) {
            auto& g = groups.back();
            double sum = 0, tallest = 0;
            for (const TextBox* m : g) {
                sum += m->yc();
                tallest = std::max(tallest, m->h());
            }
            const double mean = sum / static_cast<double>(g.size());
            // With centres 100 and 104 and all heights 20, the mean is 102 and the limit 10: a box
            // centred at 111 joins, one at 112 starts a new row.
            if (std::abs(b->yc() - mean) < 0.5 * std::max(tallest, b->h())) {
                g.push_back(b);
                continue;
            }
        }
        groups.push_back({b});
    }

    std::vector<Row> rows;
    for (auto& g : groups) {
        std::stable_sort(g.begin(), g.end(),
                         [](const TextBox* a, const TextBox* b) { return a->x0 < b->x0; });
        QStringList texts;
        // The leftmost box seeds the row; its text is replaced once all the pieces are joined.
        TextBox row = *g.front();
        for (const TextBox* b : g) {
            texts.push_back(b->text);
            row.score = std::min(row.score, b->score);
            row.x0 = std::min(row.x0, b->x0);
            row.y0 = std::min(row.y0, b->y0);
            row.x1 = std::max(row.x1, b->x1);
            row.y1 = std::max(row.y1, b->y1);
        }
        row.text = texts.join(joiner);
        rows.emplace_back(row.text, row);
    }
    return rows;
}

} // namespace docuvio::scanner
