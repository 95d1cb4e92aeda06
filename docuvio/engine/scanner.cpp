#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_face_detail.h"
#include "docuvio/engine/scanner_ocr_detail.h"

#include "docuvio/engine/docdetect.h"
#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/visual.h"

#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace docuvio::scanner {

const std::vector<Rotation> ALL_ROTATIONS{std::nullopt, cv::ROTATE_180, cv::ROTATE_90_CLOCKWISE,
                                          cv::ROTATE_90_COUNTERCLOCKWISE};

namespace {

// The OCR engine reads each orientation at most this long on its longer side: enough for printed
// fields and for finding the MRZ rows, which are then re-read from the full-resolution image.
constexpr int OCR_MAX_SIDE = 1600;
// A small picture (SMALL_SIDE) gets a margin of a 32nd of its longer side, at least PAD_MIN pixels.
constexpr int PAD_MIN = 8;
// An MRZ crop narrower than this is enlarged to it before a further OCR pass.
constexpr double CROP_WIDTH = 1400.0;
constexpr double VALID_SCORE = 1000.0;
// The MRZ crop reaches this many line heights above and below the rows found, so that a zone line
// the page read missed (the pitch is under two line heights) falls inside it, and this share of the
// rows' length beyond their ends; both plus CROP_MARGIN_PX, which keeps a margin round tiny rows.
constexpr double CROP_LINES_BEYOND = 2.2;
constexpr double CROP_LENGTH_BEYOND = 0.08;
constexpr double CROP_MARGIN_PX = 10.0;
// Text sloping by less than this many degrees is read as it lies: its lines' upright rectangles still
// keep apart.
constexpr double LEVEL_MIN_DEGREES = 1.0;

bool is_valid(const MaybeMrz& m) { return m && m->valid(); }

void require_bgr(const cv::Mat& img, const char* what) {
    if (img.empty())
        throw std::invalid_argument(std::string(what) + ": the image is empty");
    if (img.type() != CV_8UC3)
        throw std::invalid_argument(std::string(what) + ": the image must be 8-bit BGR");
}

bool small_picture(const cv::Mat& img) {
    return std::max(img.rows, img.cols) < SMALL_SIDE && std::min(img.rows, img.cols) >= LINE_MIN;
}

// The MRZ re-read from an enlarged crop around `rows` (found in `work` scaled by `scale`), then from
// its contrast-equalised copy; `mrz` as it was when neither does better. With zone readers
// (`text_repairs` false) a zone read as text is not repaired, and the crop's own rows are re-read by
// strips.
MaybeMrz crop_pass(const cv::Mat& work, const std::vector<TextBox>& rows, double scale, MaybeMrz mrz,
                   bool text_repairs) {
    const auto [left, top, right, bottom, line] = _rows_extent(rows, scale);
    const double vertical = line * CROP_LINES_BEYOND + CROP_MARGIN_PX;
    const double horizontal = (right - left) * CROP_LENGTH_BEYOND + CROP_MARGIN_PX;
    const int r0 = static_cast<int>(std::max(0.0, top - vertical));
    const int r1 = static_cast<int>(std::min(static_cast<double>(work.rows), bottom + vertical));
    const int c0 = static_cast<int>(std::max(0.0, left - horizontal));
    const int c1 = static_cast<int>(std::min(static_cast<double>(work.cols), right + horizontal));
    if (r1 <= r0 || c1 <= c0)
        return mrz;

    const cv::Mat crop = work(cv::Range(r0, r1), cv::Range(c0, c1));
    const double factor = std::max(1.0, CROP_WIDTH / crop.cols);
    cv::Mat enlarged;
    cv::resize(crop, enlarged, cv::Size(), factor, factor, cv::INTER_CUBIC);
    const cv::Mat variants[] = {enlarged, _enhance(enlarged)};
    for (const cv::Mat& v : variants) {
        auto [candidate, found] = _mrz_from_boxes(_run_ocr(v));
        if (!text_repairs) {
            candidate = _mrz_as_read(found);
            // The strips of the rows found already were read; the crop's own are read where it finds
            // more lines than the page did.
            if (!is_valid(candidate) && found.size() > rows.size()) {
                MaybeMrz strips = _read_strips(v, found, 1.0).mrz;
                if (_better(strips, candidate))
                    candidate = std::move(strips);
            }
        }
        if (_better(candidate, mrz))
            mrz = std::move(candidate);
        if (is_valid(mrz))
            break;
    }
    return mrz;
}

} // namespace

std::pair<cv::Mat, double> _enlarge_small(const cv::Mat& img) {
    if (!small_picture(img))
        return {img, 1.0};
    const double factor = std::min(double(SMALL_SIDE) / std::max(img.rows, img.cols), ENLARGE_MAX);
    cv::Mat out;
    cv::resize(img, out, cv::Size(), factor, factor, cv::INTER_LINEAR);
    return {out, factor};
}

cv::Mat _pad_small(const cv::Mat& img) {
    if (!small_picture(img))
        return img;
    const int pad = std::max(PAD_MIN, (std::max(img.rows, img.cols) + 31) / 32);
    // The colour round the picture's edge: the paper a line cut by the edge is printed on.
    cv::Scalar sum = cv::sum(img.row(0)) + cv::sum(img.row(img.rows - 1)) + cv::sum(img.col(0)) +
                     cv::sum(img.col(img.cols - 1));
    const cv::Scalar edge = sum * (1.0 / (2.0 * (img.rows + img.cols)));
    cv::Mat out;
    cv::copyMakeBorder(img, out, pad, pad, pad, pad, cv::BORDER_CONSTANT, edge);
    return out;
}

std::pair<cv::Mat, double> _resize_max(const cv::Mat& img, int max_side) {
    const int h = img.rows, w = img.cols;
    const double s = static_cast<double>(max_side) / std::max(h, w);
    if (s >= 1)
        return {img, 1.0};
    const int tw = static_cast<int>(w * s), th = static_cast<int>(h * s);
    // A very thin image would shrink to no rows (or columns); it is read as it is.
    if (tw < 1 || th < 1)
        return {img, 1.0};
    cv::Mat out;
    cv::resize(img, out, cv::Size(tw, th), 0, 0, cv::INTER_AREA);
    return {out, s};
}

double _read_score(const MaybeMrz& mrz, const FieldMap& visual) {
    if (is_valid(mrz))
        return VALID_SCORE;
    return 10.0 * (mrz ? mrz->score() : 0) + static_cast<double>(visual.size());
}

double _reading_rank(const ScanResult& r) { return r.valid() ? VALID_SCORE : _read_score(r.mrz, r.visual); }

namespace {

// The copy of an orientation's image that the engine reads, and the factor applied: a large image
// brought down, a small one enlarged. The re-readings cut their strips and crops from the image itself.
std::pair<cv::Mat, double> ocr_copy(const cv::Mat& work) {
    auto reduced = _resize_max(work, OCR_MAX_SIDE);
    return reduced.second < 1.0 ? reduced : _enlarge_small(work);
}

// The boxes as four-corner outlines.
std::vector<std::vector<cv::Point2f>> outlines(const std::vector<TextBox>& boxes) {
    std::vector<std::vector<cv::Point2f>> out;
    for (const TextBox& b : boxes) {
        const float x0 = float(b.x0), y0 = float(b.y0), x1 = float(b.x1), y1 = float(b.y1);
        out.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    }
    return out;
}

// `res` with the face of its image, when asked for.
ScanResultPtr with_face(ScanResultPtr res, bool want_face) {
    if (want_face)
        res->face = detect_face(res->image);
    return res;
}

// What one orientation's image gave.
struct Reading {
    MaybeMrz mrz;
    FieldMap visual;
    std::vector<TextBox> boxes; // in pixels of `image` scaled as the engine read it
    cv::Mat image;              // the image read: levelled when its text sloped
    bool levelled = false;
    bool zone_found = false; // MRZ-like rows were found
};

// One orientation's image read: the engine's pass over its OCR copy, levelled where the text slopes,
// the MRZ among the boxes, with `deep` re-read by strips and an enlarged crop while it is missing or
// invalid, and the printed fields.
Reading read_orientation(cv::Mat work, bool deep) {
    const auto [small, scale] = ocr_copy(work);
    const std::vector<Region> regions = _read_regions(small);
    Reading r;
    const double tilt = _text_tilt(regions);
    if (std::abs(tilt) >= LEVEL_MIN_DEGREES) {
        // Tilted lines, turned into upright rectangles, overlap their neighbours and join them into one
        // row; and the re-readings cut level strips. Everything from here on works on the levelled
        // image, where the regions' boxes are carried.
        cv::Mat map;
        std::tie(work, map) = _level(work, tilt);
        r.boxes = _levelled_boxes(regions, map, scale);
        r.levelled = true;
    } else {
        for (const Region& region : regions)
            r.boxes.push_back(region.box);
    }
    auto [text_mrz, rows] = _mrz_from_boxes(r.boxes);
    r.zone_found = !rows.empty();

    // Where the engine has zone readers, they read the zone again from strips of the full-resolution
    // image, under what each line may hold: what they make of it is taken over the rows read as text,
    // whose names and codes no check digit covers, unless the print confirms those. A zone read as
    // text is repaired only where the image supports the repair, which only the zone readers tell; an
    // engine without them leaves the repair of text, and re-reads only a zone that fails.
    r.visual = visual::extract_visual_fields(r.boxes);
    MaybeMrz mrz = std::move(text_mrz);
    bool text_repairs = true;
    std::shared_ptr<const ZoneStrips> zone;
    if (deep && !rows.empty()) {
        const PrintedNames print{text_of(r.visual, Field::surname), text_of(r.visual, Field::given_names)};
        MaybeMrz as_read = _mrz_as_read(rows);
        const bool read_valid = is_valid(as_read);
        // A valid reading whose line length the text alone cannot settle is read again whole.
        const bool settled = read_valid && !_length_in_doubt(*as_read);
        if (settled && _confirmed_by_print(*as_read, print)) {
            mrz = std::move(as_read);
        } else if (settled && _codes_known(*as_read)) {
            // Its check digits pass and its codes are known: only its names want the zone readers.
            StripReading names =
                _read_strips(work, rows, scale,
                             {.beside = false, .as_text = false, .print = print, .names_of = &*as_read});
            text_repairs = !names.zone_readers;
            mrz = is_valid(names.mrz) ? std::move(names.mrz) : std::move(as_read);
        } else {
            StripReading strips = _read_strips(
                work, rows, scale, {.beside = !read_valid, .as_text = !is_valid(mrz), .print = print});
            text_repairs = !strips.zone_readers;
            zone = strips.zone;
            if (strips.zone_readers)
                mrz = is_valid(strips.mrz) || _better(strips.mrz, as_read) ? std::move(strips.mrz)
                                                                           : std::move(as_read);
            else if (_better(strips.mrz, mrz))
                mrz = std::move(strips.mrz);
        }
    }
    if (deep && !rows.empty() && !is_valid(mrz))
        mrz = crop_pass(work, rows, scale, std::move(mrz), text_repairs);
    // A zone read valid from text, the page's or an enlarged crop's, checks its numbers and dates but
    // not its names or codes: those are taken as the zone readers read them.
    if (zone && is_valid(mrz)) {
        if (MaybeMrz read = zone->with_text(*mrz); is_valid(read))
            mrz = std::move(read);
    }

    r.mrz = std::move(mrz);
    r.image = work;
    return r;
}

// One picture read over its orientations, the face not yet sought: the result, and the orientation it
// was read in with its score (-1 when no orientation was read).
struct Scanned {
    ScanResultPtr res;
    Rotation orientation;
    double score = -1.0;
};

// scan_image on a checked image whose barcodes were read already, without the face.
Scanned scan_orientations(const cv::Mat& img, std::vector<barcodes::BarcodeRecord> codes, bool deep,
                          const std::vector<Rotation>& orientations) {
    auto res = std::make_shared<ScanResult>();
    res->image = img;
    res->barcodes = std::move(codes);

    // A line of a small picture that runs along its edge is missed by the detector and cannot be cut
    // as a strip: a small picture is read with a margin of its edge's colour round it.
    const cv::Mat source = orientations.empty() ? img : _pad_small(img);

    // The orientations compete as if read in the order given: the highest score wins, the earlier of
    // two equal ones, and a valid zone ends the search. Only the order of reading differs: the one in
    // which the text most likely stands upright comes first, so that a valid zone ends the search at
    // once. Nothing read before it could have won: no two orientations of one picture read a valid zone
    // (turned sideways or upside down a zone reads as other characters, whose check digits fail).
    double best = -1.0;
    size_t best_index = orientations.size();
    std::vector<TextBox> chosen;
    // Reads orientation `i` into the competition; true when the best reading so far has a valid zone,
    // which ends the search.
    auto read = [&](size_t i) {
        // A fresh Mat for the turned copy: rotating into a header of `img` would write over the
        // caller's pixels whenever the turned image has the same shape (a half turn).
        cv::Mat work;
        if (orientations[i])
            cv::rotate(source, work, *orientations[i]);
        else
            work = source;
        Reading r = read_orientation(work, deep);
        if (deep && r.levelled && r.zone_found && !is_valid(r.mrz)) {
            // A zone was found on sloping text but not read whole: along the slope the detector cut its
            // lines short or missed one, and the recogniser read them less well. The levelled image is
            // read afresh.
            Reading again = read_orientation(r.image, deep);
            if (_read_score(again.mrz, again.visual) > _read_score(r.mrz, r.visual))
                r = std::move(again);
        }
        const double score = _read_score(r.mrz, r.visual);
        if (score > best || (score == best && i < best_index)) {
            best = score;
            best_index = i;
            res->mrz = std::move(r.mrz);
            res->visual = std::move(r.visual);
            res->image = r.image;
            chosen = std::move(r.boxes);
        }
        return is_valid(res->mrz);
    };

    std::vector<size_t> rest(orientations.size());
    std::iota(rest.begin(), rest.end(), size_t{0});
    // A picture at least as wide as tall most likely reads as it lies, the first orientation tried
    // anyway: it is read before the others are put in order.
    const bool as_it_lies_first = !orientations.empty() && !orientations[0] && source.cols >= source.rows;
    if (as_it_lies_first)
        rest.erase(rest.begin());
    if (!as_it_lies_first || !read(0)) {
        std::vector<size_t> order;
        if (as_it_lies_first && _line_axis(outlines(chosen)) == LineAxis::Horizontal) {
            // Lines read level as it lies mean the next best is the picture upside down.
            order = rest;
            std::stable_partition(order.begin(), order.end(),
                                  [&](size_t i) { return orientations[i] == cv::ROTATE_180; });
        } else {
            order = _likely_order(source, orientations, rest);
        }
        for (const size_t i : order)
            if (read(i))
                break;
    }

    for (const auto& row : _rows(chosen, QStringLiteral(" ")))
        res->text_lines.push_back(row.first);
    if (!res->mrz)
        res->extra = _visual_zone_fields(res->text_lines);
    return {res, best_index < orientations.size() ? orientations[best_index] : std::nullopt, best};
}

// `codes` joined by those of `more` whose text none of them has.
void add_codes(std::vector<barcodes::BarcodeRecord>& codes,
               const std::vector<barcodes::BarcodeRecord>& more) {
    for (const auto& code : more)
        if (std::none_of(codes.begin(), codes.end(), [&](const auto& c) { return c.text == code.text; }))
            codes.push_back(code);
}

std::vector<Rotation> orientations_of(bool try_rotations) {
    return try_rotations ? ALL_ROTATIONS : std::vector<Rotation>{std::nullopt};
}

} // namespace

ScanResultPtr scan_image(const cv::Mat& img, const ScanOptions& options) {
    require_bgr(img, "scan_image");
    ScanResultPtr res =
        scan_orientations(img, barcodes::read_barcodes(img), options.deep,
                          options.rotations ? *options.rotations : orientations_of(options.try_rotations))
            .res;
    // Before giving up, a PDF417 printed too fine for the decoder is read again enlarged.
    if (!res->valid())
        add_codes(res->barcodes, barcodes::read_small_pdf417(img));
    return with_face(res, options.want_face);
}

ScanResultPtr scan_frame(const cv::Mat& frame, const FrameOptions& options) {
    require_bgr(frame, "scan_frame");
    const auto& [quad, live, want_face] = options;
    const std::optional<Quad> found = quad ? quad : docdetect::find_document(frame);
    std::optional<std::vector<barcodes::BarcodeRecord>> frame_codes, fine_codes;
    // Before a reading that took its barcodes from the whole frame gives up, the frame's PDF417 symbols
    // too fine for the decoder (a module of a pixel or so, as a card some way from the camera shows it)
    // are read again from their regions enlarged: from the frame's own pixels, which the rectified image
    // only blurs. Read once, whichever reading needs them first.
    auto add_fine_codes = [&](ScanResult& res) {
        if (res.valid())
            return;
        if (!fine_codes)
            fine_codes = barcodes::read_small_pdf417(frame);
        add_codes(res.barcodes, *fine_codes);
    };
    ScanResultPtr rectified;
    std::vector<Rotation> frame_orientations = orientations_of(!live);
    if (found) {
        const cv::Mat doc = docdetect::warp_document(frame, *found);
        std::vector<Rotation> rotations = ALL_ROTATIONS;
        if (live) {
            // A card held upright in front of the camera is turned a quarter either way; one lying
            // across is read as it is.
            rotations = doc.rows > doc.cols
                            ? std::vector<Rotation>{cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE}
                            : std::vector<Rotation>{std::nullopt};
        }
        // The face is sought once, in the reading that is kept.
        const Scanned read = scan_orientations(doc, barcodes::read_barcodes(doc), true, rotations);
        rectified = read.res;
        // A barcode printed beside the document (or cut off by the outline) is still in the frame.
        if (rectified->barcodes.empty()) {
            frame_codes = barcodes::read_barcodes(frame);
            rectified->barcodes = *frame_codes;
            add_fine_codes(*rectified);
        }
        rectified->quad = found;
        if (rectified->valid())
            return with_face(rectified, want_face);
        if (!rectified->found() && rectified->visual.empty() && rectified->text_lines.isEmpty())
            rectified.reset();
        // The rectified image is the frame's own view of the document, not turned: where its reading
        // found printed fields or a zone, the frame shows them the same way up, and it is read that
        // way only.
        else if (!live && read.score > 0)
            frame_orientations = {read.orientation};
    }
    // The whole frame is read when no document was located, when its image gave nothing, and also when
    // it gave no valid reading: an outline around the wrong thing (a block of text, the photo) hides a
    // zone in plain view. Live scans read the whole frame unrotated only, other scans in all four
    // orientations, or in the one the document's reading found. The frame's barcodes are read once,
    // whichever of the two readings needed them first.
    ScanResultPtr whole =
        scan_orientations(frame, frame_codes ? std::move(*frame_codes) : barcodes::read_barcodes(frame), true,
                          frame_orientations)
            .res;
    add_fine_codes(*whole);
    if (rectified && _reading_rank(*whole) <= _reading_rank(*rectified))
        return with_face(rectified, want_face);
    // The outline goes with the reading only when its image gave nothing at all; when the whole frame
    // read better, the outline was around something else.
    whole->quad = rectified ? std::nullopt : found;
    return with_face(whole, want_face);
}

} // namespace docuvio::scanner
