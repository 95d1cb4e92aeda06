#pragma once
// The scanner's private steps that tests look at directly: picking MRZ rows out of OCR boxes,
// re-reading a weak zone, and how the pipeline scales images and ranks orientations.
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_ocr_detail.h"
#include "docuvio/ocr/zone_decode.h"
#include "docuvio/readers/fieldmap.h"
#include "docuvio/readers/mrz.h"
#include "docuvio/readers/textbox.h"

#include <opencv2/core/mat.hpp>

#include <memory>

#include <optional>
#include <utility>
#include <vector>

namespace docuvio::scanner {

using MaybeMrz = std::optional<mrz::MRZResult>;

// A picture whose longer side is under this many pixels is small: its characters may be a few pixels
// high, too small for the detector to find, so the engine reads it enlarged to this size, by at most
// ENLARGE_MAX: enlarging adds no detail, only pixels to read. Not a picture (or a copy of one) under
// LINE_MIN pixels on its shorter side: no line of text fits in it.
inline constexpr int SMALL_SIDE = 960;
inline constexpr double ENLARGE_MAX = 4.0;
inline constexpr int LINE_MIN = 8;

// The rows of boxes that look like MRZ lines, top to bottom, in the pixels of the boxes' image; the
// texts of one row joined without separator.
std::vector<TextBox> _mrz_rows(const std::vector<TextBox>& boxes);

// The MRZ found among the MRZ rows of `boxes`, and those rows.
std::pair<MaybeMrz, std::vector<TextBox>> _mrz_from_boxes(const std::vector<TextBox>& boxes);

// Whether reading `a` replaces `b`: any reading beats none, a valid one beats an invalid one, else
// only strictly more passed checks win.
bool _better(const MaybeMrz& a, const MaybeMrz& b);

// The MRZ re-read line by line from `work` (full resolution): strips at the centres of `rows` (found
// in `work` scaled by `scale`) and one and two line pitches above and below them, read by recognition
// alone. Absent when no strip gives text, or without rows (the engine is not called then).
MaybeMrz _strip_pass(const cv::Mat& work, const std::vector<TextBox>& rows, double scale);

// A strip pass: the MRZ it read, and whether the engine has zone readers.
class ZoneStrips;
struct StripReading {
    MaybeMrz mrz;
    bool zone_readers = false;
    std::shared_ptr<const ZoneStrips> zone; // what the zone readers read, where they did
};
// The holder's names as the document prints them, where its visual zone reads them.
struct PrintedNames {
    QString surname, given_names;
};
struct StripOptions {
    // The zone readers read the strips at the rows first, and those beside them when these make no
    // valid zone, unless `beside` is off (a zone the rows read valid already is only confirmed).
    bool beside = true;
    // Without zone readers the strips are read as text, unless this is off.
    bool as_text = true;
    // A witness of the zone's name field (ZoneStrips::print_names).
    PrintedNames print;
    // A zone read valid as text whose codes are known: only its name field's strip is read, and the
    // reading is that zone with the names the zone readers read (ZoneStrips::names_for).
    const mrz::MRZResult* names_of = nullptr;
};
StripReading _read_strips(const cv::Mat& work, const std::vector<TextBox>& rows, double scale,
                          const StripOptions& options = {});

// The MRZ among `rows` as the image shows it: a field that fails its check digit is not repaired, for
// whether the image supports a repair is known only to the zone readers, which re-read the strips.
MaybeMrz _mrz_as_read(const std::vector<TextBox>& rows);

// Whether the codes of `zone` that no check digit covers are ones a zone prints: its countries known
// codes, its sex M, F or none.
bool _codes_known(const mrz::MRZResult& zone);
// Whether `zone`, read as text in a format of 36-character lines, may be a zone of 44-character lines
// whose filler runs the reading undercounted: its first line ends in fillers and its second holds
// fillers where a longer line's optional data would run on. No check digit tells the two apart (a
// filler weighs nothing in a check digit), only the strip's width does.
bool _length_in_doubt(const mrz::MRZResult& zone);
// Whether a zone read valid from the page's rows needs no reading by the zone readers: the names the
// document prints (`print`) spell its name field, which holds both identifiers, and its codes are
// known. Check digits cover the rest.
bool _confirmed_by_print(const mrz::MRZResult& zone, const PrintedNames& print);

// What a zone reader's posteriors may spell as line `line` (top to bottom) of the formats whose lines
// have `length` characters (a visa's lower line with `visa`).
ocr::ZoneLineShape _zone_shape(qsizetype length, size_t line, bool visa = false);

// How much a strip `height` pixels high, cut across `text_width` pixels of a zone line of `length`
// characters, is stretched across before the zone readers read it, so that each character spans four
// of their steps: 1 when it spans as many already.
double _zone_stretch(double text_width, int height, double length);

// Strips cut across the lines of one zone (`rows` lines detected, their text `text_width` pixels
// wide), read by the engine's zone readers: each strip decoded as each line of each format it may be,
// the windows of consecutive strips parsed with what the image supports at every position; where the
// engine has several zone readers, each reader's windows, the best of all competing.
class ZoneStrips {
public:
    // One strip: its place down the page (places ascend downwards), its image, and what the page's own
    // reading gave for the line it is cut across, if anything: a second witness of its characters.
    struct Cut {
        int place = 0;
        cv::Mat image;
        QString witness;
    };

    ZoneStrips(double text_width, size_t rows);
    ~ZoneStrips();
    // Reads `strips`, by every zone reader of the engine or (`first_reader_only`) by its most trusted
    // one. A strip whose reading does not look like a zone line is dropped. False when the engine has
    // no zone readers.
    bool add(const std::vector<Cut>& strips, bool first_reader_only = false);
    // The names the document prints (its visual zone's surname and given names), a witness of the
    // zone's name field: where the two differ, best() takes the printed spelling where the strip
    // allows it, and reads the strip again where it does not.
    void print_names(const QString& surname, const QString& given_names);
    // The best zone of the strips read so far: a valid one first, then the most checks passed, then
    // the one whose lines fit the formats' shapes best; absent when no window of strips makes a zone.
    MaybeMrz best();
    // `text`, a zone read valid from the page's text whose strips were not all read, with the names as
    // the strip of its name field (the only one read, or the first) reads them where it does not allow
    // the text's; absent where that strip reads no line of the text's format.
    MaybeMrz names_for(const mrz::MRZResult& text);
    // `text`, a zone read valid from the page's text, with the fields no check digit covers as the last
    // best() read them where its lines have the text's shape (the names: as the text read them where
    // the strip allows that, else as the strip read them); absent otherwise. What check digits cover
    // stays as the text read it.
    MaybeMrz with_text(const mrz::MRZResult& text) const;

    struct Strip;
    struct Candidate;

private:
    double text_width_;
    size_t rows_;
    bool readers_ = false;
    std::vector<std::unique_ptr<Strip>> lines_; // in order of their places
    QString surname_, given_names_;
    std::unique_ptr<Candidate> best_;
};

// The rows' enclosing rectangle and the tallest row's height, divided by `scale`: where rows found in
// a downscaled copy lie in the full-resolution image. `rows` must not be empty.
struct RowsExtent {
    double left, top, right, bottom, line;
};
RowsExtent _rows_extent(const std::vector<TextBox>& rows, double scale);

// The slope of the text among `regions`, in degrees, positive when lines fall to the right: the median
// slope of the top edges of the regions at least three times as long as they are high (a short word or a
// single character has no reliable direction) that slope by 45 degrees or less (steeper ones run
// across the image); 0 without such regions.
double _text_tilt(const std::vector<Region>& regions);

// `img` turned about its centre so that text of slope `degrees` lies level, on a canvas grown to hold
// the whole image (its new corners filled from the nearest edge pixels), and the 2x3 affine map from
// pixels of `img` to pixels of the result.
std::pair<cv::Mat, cv::Mat> _level(const cv::Mat& img, double degrees);

// The boxes of `regions`, found in a copy of an image scaled by `scale`, carried by `map` (from
// _level of that image): each the upright rectangle enclosing the region's corners in the levelled
// image, still scaled by `scale`.
std::vector<TextBox> _levelled_boxes(const std::vector<Region>& regions, const cv::Mat& map, double scale);

// Which way the lines among `regions` (outlines of text regions) run: those at least three times as
// long as thick that run one way (within 45 degrees of it) must be together at least twice as long as
// those that run the other; absent without such a majority.
enum class LineAxis { Horizontal, Vertical };
std::optional<LineAxis> _line_axis(const std::vector<std::vector<cv::Point2f>>& regions);

// A piece of the line outlined by `corners` in `img`, from its middle and at most eight times as long
// as it is thick, turned so that it lies as the line does in `img` turned by `rotation`; empty when
// the outline is no line.
cv::Mat _line_piece(const cv::Mat& img, const std::vector<cv::Point2f>& corners, const Rotation& rotation);

// `candidates` (indices into `orientations`) in the order in which they are best read: the two in
// which the lines of `img` lie level first, the one in which a piece of the longest lines reads with
// more confidence before its upside-down twin, then the others as given. The lines are found by the
// engine's detection of a small copy of `img` (and of a larger one when the small one shows none), the
// pieces read by recognition alone; `candidates` as given when the lines' direction is unclear.
std::vector<size_t> _likely_order(const cv::Mat& img, const std::vector<Rotation>& orientations,
                                  std::vector<size_t> candidates);

// A contrast-equalised (CLAHE) copy of a BGR or grey image, as three-channel BGR of the same size.
cv::Mat _enhance(const cv::Mat& img);

// `img` enlarged so that its longer side reaches 960 pixels, by at most 4, when it is shorter, and the
// factor applied; the image itself and 1.0 otherwise, and when its shorter side is under 8 pixels.
// Linear interpolation: a sharper one rings around characters a few pixels high, which the recogniser
// then reads worse.
std::pair<cv::Mat, double> _enlarge_small(const cv::Mat& img);

// `img`, when its longer side is under 960 pixels (and its shorter one 8 or more), with a margin of a
// 32nd of its longer side (8 pixels or more) on every side, of the mean colour of its edge pixels; the
// image itself otherwise.
cv::Mat _pad_small(const cv::Mat& img);

// `img` brought down by area averaging so its longer side is at most `max_side`, and the factor
// applied; the image itself and 1.0 when it is small enough already, or when shrinking it would leave
// no row or column (a very thin image is read as it is).
std::pair<cv::Mat, double> _resize_max(const cv::Mat& img, int max_side);

// What orientations compete on: 1000 for a valid MRZ, else 10 per passed check plus one per printed
// field.
double _read_score(const MaybeMrz& mrz, const FieldMap& visual);

// How two readings of one frame compare: a valid one (MRZ or parsed barcode) first, else as
// orientations compare.
double _reading_rank(const ScanResult& r);

} // namespace docuvio::scanner
