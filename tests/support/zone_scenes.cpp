/*
 * Builds hard-to-read zone pictures by measuring the zone a document already carries and then
 * redrawing, fading or scaling it. Ink is found by comparing the image with an estimate of its
 * bare paper; the height of that ink sets how large a photographed document lies in its frame.
 * Misprints take another path: the zone's format gives the digit's place, the changed lines go to
 * the reprinting step, and the old ink is covered before the new is drawn. Random choices come
 * from a generator seeded by the caller, so reordering the draws changes the pictures.
 */
#include "support/zone_scenes.h"

#include "docuvio/readers/mrz.h"
#include "support/card.h"
#include "support/scenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace docuvio::testing {

namespace {

QDate d(int y, int m, int day) { return QDate(y, m, day); }

std::vector<Holder> make_short_name_holders() {
    std::vector<Holder> v;
    auto add = [&](Holder h) { v.push_back(std::move(h)); };
    add({.id = "fr-le",
         .surname = "LE",
         .given_names = "AN",
         .sex = u'M',
         .birth = d(1990, 3, 8),
         .nationality = "FRA",
         .place_of_birth = {"PARIS"},
         .address = {"3 RUE DU BAC", "75007 PARIS"},
         .issuer = "FRA",
         .number = "240918347",
         .issued = d(2021, 4, 2),
         .expiry = d(2031, 4, 1)});
    // The personal number is a DNI whose letter has to fit: 1234567 modulo 23 is 19, which stands
    // for L.
    add({.id = "es-gil",
         .surname = "GIL",
         .given_names = "EVA",
         .sex = u'F',
         .birth = d(1988, 7, 15),
         .nationality = "ESP",
         .place_of_birth = {"SORIA"},
         .issuer = "ESP",
         .number = "PAK420117",
         .personal_number = "01234567L",
         .issued = d(2022, 9, 20),
         .expiry = d(2032, 9, 20)});
    add({.id = "de-ott",
         .surname = "OTT",
         .given_names = "UWE",
         .sex = u'M',
         .birth = d(1966, 12, 1),
         .nationality = "D",
         .place_of_birth = {"ULM"},
         .issuer = "D",
         .number = "C40729018",
         .issued = d(2020, 1, 14),
         .expiry = d(2030, 1, 13)});
    add({.id = "cn-wu",
         .surname = "WU",
         .given_names = "LI",
         .sex = u'F',
         .birth = d(1995, 5, 5),
         .nationality = "CHN",
         .place_of_birth = {"SHANGHAI"},
         .issuer = "FRA",
         .number = "060418273",
         .personal_number = "EA1234567",
         .issued = d(2025, 2, 3),
         .expiry = d(2026, 2, 2)});
    add({.id = "vn-ngo",
         .surname = "NGO",
         .given_names = "HA",
         .sex = u'M',
         .birth = d(1979, 11, 30),
         .nationality = "VNM",
         .place_of_birth = {"HANOI"},
         .issuer = "ESP",
         .number = "019283746",
         .personal_number = "C1234567",
         .issued = d(2025, 3, 10),
         .expiry = d(2026, 3, 9)});
    return v;
}

// Gives kernels a centre pixel: 10 becomes 11, and 11 stays 11.
int odd(int n) { return n | 1; }

// How far the ground under a zone line is looked for around each pixel: wider than a stroke.
int reach(const Document& doc) {
    if (doc.zone.isEmpty() || doc.zone_area.empty())
        throw std::invalid_argument("the document has no zone");
    // A fifth of the line pitch: an area 100 pixels high with two lines gives 100 / 2 / 5 = 10,
    // made 11. The floor of 5 keeps the kernel usable on tiny zones.
    return odd(std::max(5, doc.zone_area.height / int(doc.zone.size()) / 5));
}

// The zone's area and a margin round it, inside the image.
cv::Rect around_zone(const Document& doc) {
    const int m = reach(doc);
    // Adding the size grows the box right and down only, so moving it back by `m` centres the
    // margin. Clipping keeps it valid as a crop when the zone lies near an edge.
    return (doc.zone_area + cv::Size(2 * m, 2 * m) - cv::Point(m, m)) & cv::Rect({}, doc.image.size());
}

// The paper under `img` with the ink taken away: each pixel the lightest within `k` pixels, softened.
cv::Mat ground_of(const cv::Mat& img, int k) {
    cv::Mat g;
    // Dilation takes the maximum per channel, so dark strokes narrower than the kernel vanish; a
    // `k` below the stroke width would leave ink in the ground.
    cv::dilate(img, g, cv::getStructuringElement(cv::MORPH_ELLIPSE, {k, k}));
    cv::GaussianBlur(g, g, {0, 0}, k / 3.0);
    return g;
}

// Where `img` is clearly darker than its ground `g`: the ink, a pixel wider.
cv::Mat ink_of(const cv::Mat& img, const cv::Mat& g) {
    cv::Mat diff, grey, mask;
    // The subtraction saturates at zero, so pixels lighter than the ground never count as ink.
    cv::subtract(g, img, diff);
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, 40, 255, cv::THRESH_BINARY);
    return mask;
}

// Where a check digit is printed: line and column.
struct DigitPlace {
    // Both count from zero, as indexes into the zone's string list and its strings.
    int line, column;
};

// `composite` and `composite_data` are set together or not at all; callers test the first before
// calling the second.
struct ZoneLayout {
    DigitPlace number, birth, expiry;
    std::optional<DigitPlace> composite;
    QString (*composite_data)(const QStringList&) = nullptr; // what the composite covers
};

// Each composite function takes in the number, birth and expiry check digits and stops before the
// composite digit itself. Changing one of those digits therefore changes the composite's input.
QString td1_composite(const QStringList& z) {
    return z[0].mid(5, 25) + z[1].mid(0, 7) + z[1].mid(8, 7) + z[1].mid(18, 11);
}
QString td2_composite(const QStringList& z) { return z[1].mid(0, 10) + z[1].mid(13, 7) + z[1].mid(21, 14); }
QString td3_composite(const QStringList& z) { return z[1].mid(0, 10) + z[1].mid(13, 7) + z[1].mid(21, 22); }

// The format is told from the number of lines and the length of the first; the other lines are
// taken to be as long.
ZoneLayout layout_of(const QStringList& zone) {
    if (zone.size() == 3 && zone[0].size() == 30)
        return {{0, 14}, {1, 6}, {1, 14}, DigitPlace{1, 29}, td1_composite};
    if (zone.size() == 2 && (zone[0].size() == 36 || zone[0].size() == 44)) {
        const bool td3 = zone[0].size() == 44;
        ZoneLayout l{{1, 9}, {1, 19}, {1, 27}, std::nullopt, nullptr};
        // Visas carry no composite.
        if (!zone[0].startsWith(u'V')) {
            l.composite = DigitPlace{1, td3 ? 43 : 35};
            l.composite_data = td3 ? td3_composite : td2_composite;
        }
        return l;
    }
    throw std::invalid_argument("not a zone of a known format");
}

// A shift of 1 to 9 cannot land on the same digit: 8 raised by 5 gives 13, printed as 3. A filler
// in the digit's place is refused.
QChar shifted(QChar digit, int shift) {
    if (!digit.isDigit() || shift < 1 || shift > 9)
        throw std::invalid_argument("no digit to misprint");
    return QChar(u'0' + (digit.digitValue() + shift) % 10);
}

} // namespace

// Built on first use and kept until the program ends, so references to its holders stay valid.
const std::vector<Holder>& short_name_holders() {
    static const std::vector<Holder> all = make_short_name_holders();
    return all;
}

const Holder& short_name_holder(const std::string& id) {
    for (const Holder& h : short_name_holders())
        if (h.id == id)
            return h;
    throw std::out_of_range("no holder " + id);
}

int zone_char_height(const Document& doc) {
    const cv::Mat zone = doc.image(doc.zone_area);
    const cv::Mat ink = ink_of(zone, ground_of(zone, reach(doc)));
    // Rows holding ink across the line come in one run per line; the tallest run is the capitals'.
    int tallest = 0, run = 0;
    // A row counts when more than a fiftieth of its width is ink: over 20 pixels in a zone 1000
    // wide, so specks do not join two lines. The result is 0 if no row passes.
    for (int y = 0; y < ink.rows; ++y) {
        run = cv::countNonZero(ink.row(y)) > ink.cols / 50 ? run + 1 : 0;
        tallest = std::max(tallest, run);
    }
    return tallest;
}

namespace {

// The width fraction of a shot of `doc` into a frame `frame_width` wide that draws the zone's
// characters `height` pixels tall.
double zone_scale(const Document& doc, double height, int frame_width) {
    // With characters 28 pixels tall in a document 1400 wide, asking for 21.875 in a frame of 1500
    // gives 21.875 / 28 * 1400 / 1500, about 0.73.
    return height / zone_char_height(doc) * doc.image.cols / frame_width;
}

// The integer draw excludes its upper bound, so it is 0 or 1 and picks the sign; values between
// -lo and lo do not occur.
double either_way(cv::RNG& rng, double lo, double hi) {
    const double a = rng.uniform(lo, hi);
    return rng.uniform(0, 2) ? a : -a;
}

// The detector brings a picture down to 960 pixels along its longer side.
constexpr double DETECTOR_SIDE = 960;

} // namespace

cv::Mat long_page_photo(const Document& doc, unsigned seed) {
    cv::RNG rng(seed);
    Shot s;
    s.frame = {1500, 1000};
    // The height is given in frame pixels: 14 * 1500 / 960 is about 21.9, which comes back to 14
    // once the longer side is 960.
    s.width_fraction = zone_scale(doc, 14 * s.frame.width / DETECTOR_SIDE, s.frame.width);
    s.offset = {float(rng.uniform(-30, 30)), float(rng.uniform(-20, 20))};
    s.tilt_degrees = either_way(rng, 0.5, 2.5);
    s.keystone = 0.05;
    s.surface = seed % 2 ? Surface::Wood : Surface::LightDesk;
    s.seed = seed;
    return jpeg_round_trip(photograph(doc.image, s).frame, 88);
}

cv::Mat faint_framed_photo(const Document& doc, unsigned seed) {
    cv::RNG rng(seed);
    // The zone's ink brought most of the way to the paper, and the frame line printed round it.
    Document faint = doc;
    const cv::Rect area = around_zone(doc);
    const cv::Mat zone = faint.image(area);
    const cv::Mat ground = ground_of(zone, reach(doc));
    cv::Mat g, z;
    // The blend needs floats, because ink minus ground is negative and would be cut to zero in 8
    // bits. Paper of 220 and ink of 40 give 220 - 180 * 0.4 = 148.
    ground.convertTo(g, CV_32FC3);
    zone.convertTo(z, CV_32FC3);
    cv::Mat(g + (z - g) * 0.4).convertTo(zone, CV_8UC3);
    const int ch = zone_char_height(doc);
    std::vector<cv::Point> ink;
    cv::findNonZero(ink_of(doc.image(area), ground), ink);
    const int margin = ch * 45 / 100;
    // The ink's box is relative to the crop, so the crop's corner is added back before the margin
    // is put round it.
    const cv::Rect frame =
        (cv::boundingRect(ink) + area.tl() - cv::Point(margin, margin) + cv::Size(2 * margin, 2 * margin)) &
        cv::Rect({}, doc.image.size());
    cv::rectangle(faint.image, frame, {80, 72, 64}, std::max(2, ch / 9), cv::LINE_AA);

    Shot s;
    s.frame = {1600, 900};
    s.width_fraction = zone_scale(doc, 9 * s.frame.width / DETECTOR_SIDE, s.frame.width);
    s.offset = {float(rng.uniform(-60, 60)), float(rng.uniform(-30, 30))};
    s.tilt_degrees = either_way(rng, 17, 21);
    s.keystone = 0.12;
    s.yaw = either_way(rng, 0.05, 0.1);
    static const Surface desks[] = {Surface::Wood, Surface::DarkDesk, Surface::Cloth, Surface::LightDesk};
    s.surface = desks[seed % 4];
    s.seed = seed;
    return jpeg_round_trip(photograph(faint.image, s).frame, 85);
}

cv::Mat small_soft_page(const Document& doc, unsigned seed) {
    cv::RNG rng(seed);
    const int width = rng.uniform(264, 277);
    // `shrink` takes the longer side, so a portrait page needs its height: width 270 for a 1000 x
    // 1400 page asks for 378. For a landscape page the width itself wins.
    cv::Mat small = shrink(doc.image, std::max(width, width * doc.image.rows / doc.image.cols));
    cv::GaussianBlur(small, small, {0, 0}, 0.55);
    return jpeg_round_trip(small, rng.uniform(56, 65));
}

Document with_zone(const Document& doc, const QStringList& zone) {
    Document out = doc;
    // Copying a cv::Mat shares its pixels; the clone keeps the reprint out of the caller's
    // document.
    out.image = doc.image.clone();
    const cv::Rect area = around_zone(doc);
    const cv::Mat old = out.image(area);
    const cv::Mat ground = ground_of(old, reach(doc));
    cv::Mat ink;
    // Widens the mask by two pixels to take in the soft edges of strokes, which fall below the ink
    // threshold and would otherwise show as outlines.
    cv::dilate(ink_of(old, ground), ink, cv::getStructuringElement(cv::MORPH_ELLIPSE, {5, 5}));
    // `old` is a view into the new image, so this erases the ink there, leaving the print between
    // the strokes untouched.
    ground.copyTo(old, ink);
    out.zone = zone;
    draw_mrz(out.image, zone, doc.zone_area);
    return out;
}

Document with_wrong_check_digit(const Document& doc, CheckDigit which, int shift) {
    QStringList zone = doc.zone;
    const ZoneLayout l = layout_of(zone);
    std::optional<DigitPlace> at;
    switch (which) {
    case CheckDigit::Number:
        at = l.number;
        break;
    case CheckDigit::BirthDate:
        at = l.birth;
        break;
    case CheckDigit::ExpiryDate:
        at = l.expiry;
        break;
    case CheckDigit::Composite:
        at = l.composite;
        break;
    }
    // Reached for the composite of a visa, whose layout leaves it empty.
    if (!at)
        throw std::invalid_argument("the zone has no such check digit");
    QChar& digit = zone[at->line][at->column];
    digit = shifted(digit, shift);
    // The composite is printed over the wrong digit as well, so only the one check fails.
    if (which != CheckDigit::Composite && l.composite)
        zone[l.composite->line][l.composite->column] = mrz::check_digit(l.composite_data(zone)).at(0);
    return with_zone(doc, zone);
}

} // namespace docuvio::testing
