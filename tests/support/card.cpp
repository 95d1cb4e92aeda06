/*
 * Draws the synthetic cards, passport pages, booklets and sheets that tests read, and places,
 * scans, shrinks or compresses them as a camera or scanner would. Text goes through shared font
 * faces, loaded on first use and guarded by one lock that is not recursive: code holding it must
 * not call a text function that takes it. Placing a document returns the frame together with the
 * corners it was warped to, so corners found can be measured against corners known. Random noise
 * has fixed seeds, so repeated runs draw the same picture.
 */
#include "support/card.h"

#include "support/mrz_samples.h"

#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace docuvio::testing {

namespace {

// Colours are in OpenCV's blue, green, red order, so CARD_STOCK, highest in red, is a slightly
// warm off-white.
const cv::Scalar INK{25, 25, 25};
const cv::Scalar LABEL_INK{105, 95, 85};
const cv::Scalar CARD_STOCK{232, 238, 242};

// A new Font needs a case here; a value without one falls out of the switch and throws. The paths
// are absolute and expect a Linux system with these fonts installed.
const char* font_file(Font font) {
    switch (font) {
    case Font::Sans:
        return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case Font::SansBold:
        return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    case Font::OcrB:
        return "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
    case Font::Inter:
        return "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
    case Font::InterSemiBold:
        return "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
    case Font::InterBold:
        return "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
    case Font::Noto:
        return "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    case Font::NotoBold:
        return "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
    case Font::Serif:
        return "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf";
    case Font::SerifBold:
        return "/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf";
    case Font::DejaVuSerif:
        return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    }
    throw std::logic_error("unknown font");
}

// FreeType faces are costly to load and not safe to share between threads: one per font, used under
// one lock.
std::mutex font_mutex;

// The caller must hold font_mutex, both for this map and for as long as it uses the face. A
// missing file throws while the map entry is still null, so a later call tries again.
cv::freetype::FreeType2& face_of(Font font) {
    static std::map<Font, cv::Ptr<cv::freetype::FreeType2>> faces;
    auto& face = faces[font];
    if (!face) {
        const char* file = font_file(font);
        if (!std::filesystem::exists(file))
            throw std::runtime_error(std::string("font missing (run tools/deps.sh): ") + file);
        face = cv::freetype::createFreeType2();
        face->loadFontData(file, 0);
    }
    return *face;
}

cv::Mat card_stock(cv::Size size) {
    cv::Mat card(size, CV_8UC3, CARD_STOCK);
    // A faint background print, as security paper has, so the document is not one flat colour.
    for (int y = 0; y < size.height; y += 14)
        for (int x = 0; x < size.width; x += 6) {
            // The rows of dots wave by at most 4 pixels, one wave in about 314 (2 pi / 0.02).
            // Their shade is 6 to 10 levels below the stock, far fainter than the ink.
            const int dy = int(4 * std::sin((x + y) * 0.02));
            cv::circle(card, {x, y + dy}, 1, {222, 230, 236}, cv::FILLED);
        }
    return card;
}

// Printed fields: each label in small type with its value in bold just below, left-aligned at x.
struct Field {
    // The left end of the label's baseline, not its top; the value's baseline is worked out from
    // it.
    int x, y;
    const char* label;
    const char* value;
};

// size is the value's letter height. At 28 the label is 28 * 6 / 10 = 16 high and the value's
// baseline lies 32 below the label's, which fits the 70-pixel rows of td1_front(). Multiplying
// first matters: 6 / 10 alone is 0 in whole numbers.
void draw_fields(cv::Mat& img, std::initializer_list<Field> fields, int size) {
    for (const auto& f : fields) {
        draw_text(img, f.label, {f.x, f.y}, size * 6 / 10, Font::Sans, LABEL_INK);
        draw_text(img, f.value, {f.x, f.y + size + 4}, size, Font::SansBold, INK);
    }
}

// The rectangle must lie inside img, or OpenCV throws. Those used here are 3:4 like the portrait
// (210 x 280, 150 x 200, 300 x 400), so the face is not stretched.
void paste_photo(cv::Mat& img, cv::Rect where, bool ghost = false) {
    cv::Mat photo;
    cv::resize(face_photo(), photo, where.size(), 0, 0, cv::INTER_AREA);
    if (ghost) {
        // Secondary portraits are printed in grey.
        cv::cvtColor(photo, photo, cv::COLOR_BGR2GRAY);
        // Back to three equal channels, because a one-channel picture could not be copied into the
        // three-channel card.
        cv::cvtColor(photo, photo, cv::COLOR_GRAY2BGR);
    }
    photo.copyTo(img(where));
}

} // namespace

cv::Mat face_photo() {
    // C++ runs this initialiser once even when several threads arrive together; if it throws, the
    // next call runs it again.
    static const cv::Mat portrait = [] {
        const char* file = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
        const cv::Mat photo = cv::imread(file, cv::IMREAD_COLOR);
        if (photo.empty())
            throw std::runtime_error(std::string("photo missing (run tools/deps.sh): ") + file);
        return photo(cv::Rect(120, 5, 220, 293)).clone(); // 3:4, head and shoulders
    }();
    // A copy, so that a caller who draws on the portrait does not alter the one kept for later
    // calls.
    return portrait.clone();
}

void draw_text(cv::Mat& img, const std::string& utf8, cv::Point origin, int height, Font font,
               cv::Scalar colour) {
    // Held for the whole drawing, since the face is shared. The caller must not hold font_mutex
    // already.
    std::lock_guard lock(font_mutex);
    face_of(font).putText(img, utf8, origin, height, colour, cv::FILLED, cv::LINE_AA, true);
}

// Sets text one character at a time so that the gaps can be controlled, and returns the columns
// each word covers, in order. word_space scales the face's own blank, with 1 leaving it as it is;
// tracking adds a share of the height after each character, so 0.1 at height 30 is 3 pixels. Text
// that is empty or all blanks gives no words.
std::vector<cv::Range> draw_spaced_text(cv::Mat& img, const std::string& utf8, cv::Point origin, int height,
                                        Font font, Spacing spacing, cv::Scalar colour) {
    std::lock_guard lock(font_mutex);
    cv::freetype::FreeType2& face = face_of(font);
    // Asks the face directly because the lock is already held; text_extent() would try to take it
    // again.
    auto width = [&](const std::string& s) {
        int baseline = 0;
        return face.getTextSize(s, height, cv::FILLED, &baseline).width;
    };
    // The face sets text without kerning, so a character's advance is what it adds to a line of its own.
    const double blank = (width("A A") - width("AA")) * spacing.word_space;
    std::vector<cv::Range> words;
    // Kept as a fraction and rounded for each glyph, so rounding errors do not pile up along the
    // line.
    double x = origin.x;
    bool word_starts = true;
    // UCS-4 makes each step one code point: É is two bytes in UTF-8 but must be set as one glyph.
    for (const uint c : QString::fromStdString(utf8).toUcs4()) {
        if (c == ' ') {
            x += blank;
            // Several blanks in a row widen the gap but open no empty word.
            word_starts = true;
            continue;
        }
        const std::string glyph = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toStdString();
        const int at = static_cast<int>(std::lround(x));
        face.putText(img, glyph, {at, origin.y}, height, colour, cv::FILLED, cv::LINE_AA, true);
        // Two glyphs minus one leaves a single advance, without whatever the ends of a line add to
        // the measure.
        x += width(glyph + glyph) - width(glyph) + spacing.tracking * height;
        if (word_starts)
            words.emplace_back(at, at);
        // Moves on with each glyph, so a word's end includes the tracking after its last letter.
        words.back().end = static_cast<int>(std::lround(x));
        word_starts = false;
    }
    return words;
}

cv::Rect text_extent(const std::string& utf8, cv::Point origin, int height, Font font) {
    std::lock_guard lock(font_mutex);
    int baseline = 0;
    const cv::Size s = face_of(font).getTextSize(utf8, height, cv::FILLED, &baseline);
    // Reaches from the text's height above the baseline to its depth below: an origin at row 100,
    // height 20 and baseline 5 give rows 80 to 105.
    return {origin.x, origin.y - s.height, s.width, s.height + baseline};
}

// Fits the zone to the area's width and spreads the lines over its height. The width alone decides
// the letter size, so a lower area packs the same letters closer: td3_page() allows 140 rows and
// td3_page_close_zone() 92, both 1150 wide.
void draw_mrz(cv::Mat& img, const QStringList& lines, cv::Rect area) {
    if (lines.empty())
        return;
    qsizetype longest = 0;
    for (const auto& l : lines)
        longest = std::max(longest, l.size());
    // Declared outside the block below, which exists to release the font lock before draw_text()
    // takes it again.
    int height = 0;
    {
        // OCR-B is monospaced: the width of one line tells the size that fills the area.
        std::lock_guard lock(font_mutex);
        int baseline = 0;
        const int probe = 100;
        const cv::Size s =
            face_of(Font::OcrB).getTextSize(std::string(size_t(longest), 'M'), probe, cv::FILLED, &baseline);
        // Text width grows in step with height, so one measurement at 100 is scaled: if the probe
        // line were 2000 wide, an area of 776 would give 38. Rounding down errs towards a line
        // that fits, and the floor of 1 rules out a zero height.
        height = std::max(1, int(probe * double(area.width) / s.width));
    }
    const double pitch = double(area.height) / double(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line has a band of its own, and its baseline sits 0.35 of the letter height below
        // the band's middle, which roughly centres the capitals. Three lines in 210 rows have
        // bands of 70, with middles at 35, 105 and 175.
        const int baseline_y = area.y + int(pitch * (i + 0.5) + height * 0.35);
        draw_text(img, lines[i].toStdString(), {area.x, baseline_y}, height, Font::OcrB, INK);
    }
}

// Ten pixels to the millimetre of an ID-1 card, 85.6 x 54 mm. The printed values are typed in here
// while the zone on the back comes from the shared specimen, so a change to one does not reach the
// other.
cv::Mat td1_front() {
    cv::Mat card = card_stock({856, 540});
    draw_text(card, "UTOPIA", {40, 62}, 38, Font::SansBold, {120, 60, 30});
    draw_text(card, "DOCUMENTO DE IDENTIDAD / IDENTITY CARD", {250, 58}, 20, Font::Sans, LABEL_INK);
    paste_photo(card, {40, 110, 210, 280});
    draw_fields(card,
                {
                    {290, 125, "APELLIDOS / SURNAME", "ERIKSSON"},
                    {290, 195, "NOMBRE / GIVEN NAMES", "ANNA MARIA"},
                    {290, 265, "SEXO / SEX", "F"},
                    {520, 265, "NACIONALIDAD / NATIONALITY", "UTO"},
                    {290, 335, "FECHA DE NACIMIENTO / DATE OF BIRTH", "12 08 1974"},
                    {290, 405, "NÚM. SOPORTE / DOCUMENT NO.", "D23145890"},
                    {290, 475, "VÁLIDO HASTA / DATE OF EXPIRY", "15 04 2012"},
                },
                28);
    return card;
}

cv::Mat td1_back() {
    cv::Mat card = card_stock({856, 540});
    paste_photo(card, {40, 30, 150, 200}, true);
    draw_fields(card,
                {
                    {230, 60, "DOMICILIO / ADDRESS", "C/ MAYOR 5"},
                    {230, 180, "LUGAR DE NACIMIENTO / PLACE OF BIRTH", "ZENITH, UTOPIA"},
                },
                26);
    // draw_fields() set the first address line at 60 + 26 + 4 = 90; this one goes 36 lower, at
    // 126, and clears the next label at 180. A change to that field's row or size must be made
    // here too.
    draw_text(card, "ZENITH", {230, 60 + 26 + 4 + 36}, 26, Font::SansBold, INK); // the address's second line
    cv::line(card, {30, 262}, {826, 262}, LABEL_INK, 1, cv::LINE_AA);
    draw_mrz(card, samples::td1_specimen(), {40, 300, 776, 210});
    return card;
}

// A passport data page of 125 x 88 mm, again ten pixels to the millimetre. The lowest printed
// value has its baseline at 620 + 32 + 4 = 656, so the rows from 700 down belong to the zone,
// which td3_page_close_zone() relies on.
cv::Mat td3_page() {
    cv::Mat page = card_stock({1250, 880});
    draw_text(page, "UTOPIA", {50, 70}, 44, Font::SansBold, {120, 60, 30});
    draw_text(page, "PASAPORTE / PASSPORT", {420, 66}, 30, Font::Sans, LABEL_INK);
    paste_photo(page, {50, 130, 300, 400});
    draw_fields(page,
                {
                    {400, 140, "TIPO / TYPE", "P"},
                    {600, 140, "CÓDIGO / CODE", "UTO"},
                    {850, 140, "PASSPORT NO.", "L898902C3"},
                    {400, 220, "APELLIDOS / SURNAME", "ERIKSSON"},
                    {400, 300, "NOMBRE / GIVEN NAMES", "ANNA MARIA"},
                    {400, 380, "NACIONALIDAD / NATIONALITY", "UTOPIAN"},
                    {400, 460, "FECHA DE NACIMIENTO / DATE OF BIRTH", "12 08 1974"},
                    {950, 460, "SEXO / SEX", "F"},
                    {400, 540, "LUGAR DE NACIMIENTO / PLACE OF BIRTH", "ZENITH"},
                    {400, 620, "FECHA DE EXPEDICIÓN / DATE OF ISSUE", "16 04 2007"},
                    {820, 620, "FECHA DE CADUCIDAD / DATE OF EXPIRY", "15 04 2012"},
                },
                32);
    draw_mrz(page, samples::td3_specimen(), {50, 720, 1150, 140});
    return page;
}

cv::Mat td3_page_close_zone() {
    cv::Mat page = td3_page();
    // Wipes the first zone, whose area starts at row 720, together with the background print under
    // it. Without this the two zones would be printed over each other.
    page(cv::Rect(0, 700, page.cols, page.rows - 700)).setTo(CARD_STOCK);
    draw_mrz(page, samples::td3_specimen(), {50, 758, 1150, 92});
    return page;
}

// Two pages of 880 rows with a strip of 8 between them make 1768. The strip keeps the darker fill
// and so shows as the fold.
cv::Mat open_booklet() {
    cv::Mat book(1768, 1250, CV_8UC3, cv::Scalar(200, 205, 210));
    // A view of the book's upper part: filling it and writing on it changes book itself.
    cv::Mat cover = book(cv::Rect(0, 0, 1250, 880));
    cover.setTo(cv::Scalar(225, 232, 238));
    draw_text(cover, "OBSERVACIONES / OBSERVATIONS", {80, 120}, 34, Font::Sans, LABEL_INK);
    draw_text(cover, "Este pasaporte contiene 32 páginas", {80, 220}, 28, Font::Sans, LABEL_INK);
    draw_text(cover, "This passport contains 32 pages", {80, 280}, 28, Font::Sans, LABEL_INK);
    td3_page_close_zone().copyTo(book(cv::Rect(0, 888, 1250, 880)));
    return book;
}

// The proportions are those of an A4 sheet at 150 dots an inch, 1240 x 1754.
cv::Mat figure_on_page() {
    cv::Mat page(1754, 1240, CV_8UC3, cv::Scalar::all(255));
    const char* lines[] = {
        "The data page of the passport carries the", "holder's portrait and the printed fields in",
        "a fixed layout; the machine readable zone", "lies at its foot and repeats the data with",
        "check digits so that a reader can verify it."};
    int y = 150;
    // Twelve lines are drawn from the five in turn. y leaves the loop at 150 + 12 * 34 = 558, and
    // the figure and its caption are placed from there.
    for (int i = 0; i < 12; ++i, y += 34)
        draw_text(page, lines[i % 5], {150, y}, 24, Font::Sans);
    cv::Mat figure;
    cv::resize(td3_page(), figure, cv::Size(900, 634), 0, 0, cv::INTER_AREA);
    // Centred across the sheet, (1240 - 900) / 2 = 170. The height of 634 keeps the page's shape,
    // as 880 * 900 / 1250 is 633.6.
    const cv::Rect at(170, y + 40, figure.cols, figure.rows);
    figure.copyTo(page(at));
    draw_text(page, "Figure 7. Data page of a machine readable passport", {170, at.br().y + 60}, 28,
              Font::Sans);
    return page;
}

// Lays the document at its own scale in the middle of a nearly white sheet, turned clockwise by
// degrees. Whatever does not fit on the sheet is cut off.
cv::Mat scanned(const cv::Mat& document, double degrees, cv::Size sheet) {
    cv::Mat out(sheet, CV_8UC3, cv::Scalar::all(252));
    // OpenCV counts positive angles anticlockwise, hence the minus.
    cv::Mat M =
        cv::getRotationMatrix2D(cv::Point2f(document.cols / 2.0f, document.rows / 2.0f), -degrees, 1.0);
    // The matrix turns the document about its own centre, and these shifts carry that centre to
    // the sheet's: a document 856 wide on a sheet of 1240 moves by 192.
    M.at<double>(0, 2) += (sheet.width - document.cols) / 2.0;
    M.at<double>(1, 2) += (sheet.height - document.rows) / 2.0;
    // The transparent border leaves pixels outside the document untouched, which is why out has to
    // be filled with paper beforehand.
    cv::warpAffine(document, out, M, sheet, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return out;
}

cv::Mat small_picture(const cv::Mat& document, int width, int quality) {
    const double f = double(width) / document.cols;
    cv::Mat soft, small;
    // The blur is reckoned in pixels of the small picture: from 1250 wide to 250, f is 0.2 and
    // sigma 2, which is 0.4 of a pixel after shrinking. The empty kernel size lets OpenCV derive
    // one from sigma.
    cv::GaussianBlur(document, soft, cv::Size(), 0.4 / f);
    cv::resize(soft, small, cv::Size(width, int(document.rows * f)), 0, 0, cv::INTER_AREA);
    return jpeg_round_trip(small, quality);
}

// Sets front and back side by side, 20 white columns apart, with cut_rows taken off the bottom; it
// must be from 0 to less than 540. A cut of 100 leaves 440 rows, so the back loses the last 70 of
// its zone area (300 to 510).
cv::Mat card_sides_picture(int width, int cut_rows) {
    cv::Mat both(540 - cut_rows, 2 * 856 + 20, CV_8UC3, cv::Scalar::all(255));
    td1_front().rowRange(0, both.rows).copyTo(both(cv::Rect(0, 0, 856, both.rows)));
    td1_back().rowRange(0, both.rows).copyTo(both(cv::Rect(876, 0, 856, both.rows)));
    cv::Mat small;
    cv::resize(both, small, cv::Size(width, int(double(both.rows) * width / both.cols)), 0, 0,
               cv::INTER_AREA);
    return jpeg_round_trip(small, 80);
}

cv::Mat blank_wall(int variant) {
    const cv::Size size(1280, 720);
    // The variant sets brightness, contrast and the direction of the light together. Variant 0
    // runs along x, from about 84 at the left to 156 at the right before the tint and noise.
    const double level = 120 + 12 * variant, strength = 40 + 8 * variant;
    const double gx = std::cos(variant * 0.7), gy = std::sin(variant * 0.7);
    // The light is smooth: worked out every 8 pixels and interpolated.
    cv::Mat coarse(size / 8, CV_32F), light;
    for (int j = 0; j < coarse.rows; ++j)
        for (int i = 0; i < coarse.cols; ++i) {
            const double x = i * 8 + 4, y = j * 8 + 4;
            const double along = ((x - 640) * gx + (y - 360) * gy) / 700.0;
            const double r = std::hypot(x - 640 - 200 * gx, y - 360 - 100 * gy) / 800.0;
            // Odd variants also darken with the square of the distance from a point moved off the
            // centre, so their light falls off in a round pool.
            coarse.at<float>(j, i) = float(level + strength * along - (variant % 2 ? 50 * r * r : 0));
        }
    cv::resize(coarse, light, size, 0, 0, cv::INTER_LINEAR);
    // Blue a little down and red a little up give the wall a warm tint.
    cv::Mat planes[] = {light * 0.95, light, light * 1.03};
    cv::Mat wall;
    cv::merge(planes, 3, wall);
    cv::Mat noise(size, CV_32FC3);
    cv::RNG rng(100 + variant);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(3));
    // Added while the values are still floats, so negative noise counts as much as positive; the
    // conversion to 8 bits then rounds and clips.
    wall += noise;
    wall.convertTo(wall, CV_8UC3);
    return jpeg_round_trip(wall, 80);
}

// Warps a document onto a made-up desk and returns the frame with the exact corners used, which
// serve as the known answer for tests that look for outlines.
PlacedDocument place(const cv::Mat& document, const Placement& p) {
    const cv::Size fs = p.frame_size;
    // A desk lit from one side, with a little sensor noise; seeded, so every run sees the same frame.
    cv::Mat frame(fs, CV_8UC3);
    for (int y = 0; y < fs.height; ++y) {
        // Brightness rises from 0.8 of the background at the top row to 1.2 at the bottom. The
        // max() avoids dividing by zero in a frame one row high.
        const double light = 0.8 + 0.4 * y / std::max(1, fs.height - 1);
        frame.row(y).setTo(p.background * light);
    }
    // Signed 16-bit, because noise must be able to darken as well as brighten; the sum is clipped
    // back to 8 bits.
    cv::Mat noise(fs, CV_16SC3);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(4));
    cv::add(frame, noise, frame, cv::noArray(), CV_8U);

    const double w = fs.width * p.width_fraction;
    const double h = w * document.rows / document.cols;
    // width_fraction measures the bottom edge, and the top loses half the keystone at each end.
    // For a frame 1280 wide at 0.6 with keystone 0.1, w is 768, the inset 38.4 and the top edge
    // 691.2.
    const double top_inset = w * p.keystone / 2;
    const cv::Point2f centre(fs.width / 2.0f + p.offset.x, fs.height / 2.0f + p.offset.y);
    const double a = p.tilt_degrees * CV_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const std::array<cv::Point2d, 4> flat{cv::Point2d(-w / 2 + top_inset, -h / 2),
                                          cv::Point2d(w / 2 - top_inset, -h / 2), cv::Point2d(w / 2, h / 2),
                                          cv::Point2d(-w / 2, h / 2)};
    // The order is top left, top right, bottom right, bottom left of the document itself, whatever
    // its tilt, and matches src below. With y pointing down, a positive tilt turns clockwise.
    Quad corners;
    for (int i = 0; i < 4; ++i)
        corners[i] = {float(centre.x + flat[i].x * c - flat[i].y * s),
                      float(centre.y + flat[i].x * s + flat[i].y * c)};

    const std::array<cv::Point2f, 4> src{cv::Point2f(0, 0), cv::Point2f(float(document.cols), 0),
                                         cv::Point2f(float(document.cols), float(document.rows)),
                                         cv::Point2f(0, float(document.rows))};
    const cv::Mat M = cv::getPerspectiveTransform(src.data(), corners.data());
    cv::Mat warped, mask;
    cv::warpPerspective(document, warped, M, fs, cv::INTER_LINEAR);
    // A sheet of ones sent through the same warp tells how much of each frame pixel the document
    // covers: 1 keeps the document, 0 keeps the desk.
    cv::warpPerspective(cv::Mat(document.size(), CV_32F, cv::Scalar(1.0)), mask, M, fs, cv::INTER_LINEAR);
    // Blend through the warped coverage so the edges are soft, as a lens draws them.
    cv::Mat frame_f, warped_f, mask3;
    frame.convertTo(frame_f, CV_32FC3);
    warped.convertTo(warped_f, CV_32FC3);
    cv::cvtColor(mask, mask3, cv::COLOR_GRAY2BGR);
    cv::Mat out = warped_f.mul(mask3) + frame_f.mul(cv::Scalar::all(1.0) - mask3);
    out.convertTo(frame, CV_8UC3);
    return {frame, corners};
}

// Turns frame and corners together without resampling. In a 1280 x 720 frame the corner (100, 50)
// goes to (670, 100) at 90 degrees, (1180, 670) at 180 and (50, 1180) at 270. The corners keep
// their order, so the first is still the document's own top left. Other angles, 0 included, throw.
PlacedDocument turn(const PlacedDocument& placed, int degrees_clockwise) {
    const float W = float(placed.frame.cols), H = float(placed.frame.rows);
    PlacedDocument out;
    Quad& q = out.corners;
    q = placed.corners;
    switch (degrees_clockwise) {
    case 90:
        cv::rotate(placed.frame, out.frame, cv::ROTATE_90_CLOCKWISE);
        for (auto& p : q)
            p = {H - p.y, p.x};
        break;
    case 180:
        cv::rotate(placed.frame, out.frame, cv::ROTATE_180);
        for (auto& p : q)
            p = {W - p.x, H - p.y};
        break;
    case 270:
        cv::rotate(placed.frame, out.frame, cv::ROTATE_90_COUNTERCLOCKWISE);
        for (auto& p : q)
            p = {p.y, W - p.x};
        break;
    default:
        throw std::invalid_argument("turn: 90, 180 or 270 degrees");
    }
    return out;
}

cv::Mat open_booklet_on_desk(double degrees) {
    const cv::Mat book = open_booklet();
    Placement p;
    p.frame_size = {1280, 960};
    p.width_fraction = 0.6;
    p.tilt_degrees = degrees;
    // The offset below reckons with a plain rotation and scale, so the booklet must have no
    // keystone.
    p.keystone = 0;
    p.background = {150, 180, 200};
    // The data page's centre lies a quarter of the booklet's height below the booklet's, turned with
    // it; it goes a little below the frame's centre.
    const double below = 0.25 * book.rows * p.width_fraction * p.frame_size.width / book.cols;
    const double a = degrees * CV_PI / 180.0;
    // Undoes the turned distance to the data page and leaves its centre 40 rows below the frame's.
    // At 0 degrees below is about 272, so the booklet moves up by 232 and its upper page runs off
    // the top, while the data page stays in view.
    p.offset = {float(below * std::sin(a)), float(40 - below * std::cos(a))};
    return jpeg_round_trip(place(book, p).frame, 80);
}

// Returns the distance of the worst pair, compared index by index: a corner off by (3, 4) gives 5.
// The same outline listed from another starting corner therefore counts as far off.
double corner_error(const Quad& a, const Quad& b) {
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, cv::norm(a[i] - b[i]));
    return worst;
}

// Encodes and decodes in memory to give the picture real compression marks. The result is an 8-bit
// picture with three channels, even from a grey one.
cv::Mat jpeg_round_trip(const cv::Mat& img, int quality) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", img, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

} // namespace docuvio::testing
