// How the OCR engine reads text as it is printed: the blanks between words, and the characters, on
// lines drawn here in several faces, sizes, spacings and degradations and found by the engine's own
// detector, and on MRZ lines read as strips. Each line is recognised once and decoded every way below.
//
//   build/bin/bench_ocr_text [--pages N] [--seed S]     # N pages of six lines each (default 250)
//
// Tables:
//   1. blanks between words by how they are found: the recogniser's own blanks, and those plus the
//      blanks restored by the alignment alone, the line image alone, or both; precision and recall of
//      the blanks read, over every line and over groups of lines;
//   2. characters and words read right, decoding over every class of the recogniser (as trained) or
//      over the Latin classes, without and with restored blanks;
//   3. MRZ strips decoded over every class, the Latin classes or the MRZ alphabet: characters and
//      whole lines right once the MRZ reader has cleaned them.
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/platform/paths.h"
#include "docuvio/readers/mrz.h"

#include "support/card.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace docuvio;
using testing::Font;

// Fields as documents print them: the misreads that were seen, labels, dates, numbers, addresses.
const char* const kTexts[] = {
    "PZA. MAYOR 3 P01 A",
    "ZARAGOZA ZARAGOZA",
    "22 04 1994",
    "DNI 67112334J",
    "LUGAR DE NACIMIENTO",
    "BUNDESREPUBLIK DEUTSCHLAND",
    "C/ MAYOR 5",
    "APELLIDOS / SURNAME",
    "FECHA DE NACIMIENTO / DATE OF BIRTH",
    "12 08 1974",
    "ANNA MARIA",
    "DOCUMENTO NACIONAL DE IDENTIDAD",
    "CALLE DE ALCALA 123 4 B",
    "40121 BOLOGNA (BO)",
    "VALIDO HASTA 01 01 2030",
    "NOMBRE / GIVEN NAMES",
    "Lieu de naissance",
    "Calle Mayor 5, Madrid",
    "1 ENE 2020",
    "HIJO/A DE JUAN / MARIA",
    "AV. DE LA PAZ 11 1 IZQ",
    "GEBURTSORT BERLIN",
    "11 11 1911",
    "SEXO M",
    "NUM SOPORTE ABC123456",
    "PLACE OF BIRTH LONDON",
    "Date of expiry 15 JUL 2031",
    "MÜLLER-LÜDENSCHEIDT",
    "O'NEILL MARY",
    "Via Roma 1/A",
    "ILLINOIS LITTLE FIELD",
    "TOLEDO 1 ALFARO",
    "Nationality UTOPIAN",
    "RUE DE LA PAIX 7",
    "PASAPORTE PASSPORT",
    "Ciudad Real",
    "Fecha de expedicion 14 02 2021",
    "FILIACION JOSE / ANA",
    "WOHNORT 10117 BERLIN",
    "JOSÉ MARÍA GARCÍA",
};

const Font kFonts[] = {Font::Sans,  Font::SansBold, Font::DejaVuSerif, Font::Noto,
                       Font::Serif, Font::Inter,    Font::InterBold,   Font::OcrB};
const char* font_name(Font f) {
    switch (f) {
    case Font::Sans:
        return "DejaVu Sans";
    case Font::SansBold:
        return "DejaVu Sans Bold";
    case Font::DejaVuSerif:
        return "DejaVu Serif";
    case Font::Noto:
        return "Noto Sans";
    case Font::NotoBold:
        return "Noto Sans Bold";
    case Font::Serif:
        return "Noto Serif";
    case Font::SerifBold:
        return "Noto Serif Bold";
    case Font::Inter:
        return "Inter";
    case Font::InterSemiBold:
        return "Inter SemiBold";
    case Font::InterBold:
        return "Inter Bold";
    case Font::OcrB:
        return "OCR-B";
    }
    return "?";
}

enum class Damage { None, Blur, Jpeg, Noise };

// One drawn line and how it was set.
struct Line {
    QString text;
    std::vector<cv::Range> words;
    cv::Range rows;
    Font font;
    int height;
    testing::Spacing spacing;
    Damage damage;
};

// One detected region: what it should read, the line it lies on, and each way of decoding it.
struct Region {
    QString truth;
    const Line* line;
    std::vector<QString> read;
};

// ---- Text comparison --------------------------------------------------------------------------

template <class Seq> int distance(const Seq& a, const Seq& b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diag = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// For each character of `a`, the index of the character of `b` it lines up with in a cheapest edit
// (matched or substituted), or -1.
std::vector<int> line_up(const std::u32string& a, const std::u32string& b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
    std::vector<int> to(n, -1);
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        if (d[i][j] == d[i - 1][j - 1] + (a[i - 1] != b[j - 1])) {
            to[--i] = static_cast<int>(--j);
        } else if (d[i][j] == d[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return to;
}

// A text as its characters other than blanks, each with whether a blank comes before it.
struct Spaced {
    std::u32string chars;
    std::vector<bool> blank_before;
};
Spaced spaced(const QString& text) {
    Spaced s;
    bool blank = false;
    for (const uint c : text.toUcs4()) {
        if (c == ' ') {
            blank = true;
            continue;
        }
        s.blank_before.push_back(blank && !s.chars.empty());
        s.chars.push_back(c);
        blank = false;
    }
    return s;
}

// Blanks read against blanks printed, between pairs of characters read that line up with two
// neighbouring characters printed.
struct BlankCount {
    long right = 0, wrong = 0, missed = 0;
    void add(const QString& read, const QString& truth) {
        const Spaced r = spaced(read), t = spaced(truth);
        const std::vector<int> to = line_up(r.chars, t.chars);
        for (size_t i = 1; i < r.chars.size(); ++i) {
            if (to[i - 1] < 0 || to[i] != to[i - 1] + 1)
                continue;
            const bool said = r.blank_before[i], is = t.blank_before[to[i]];
            right += said && is;
            wrong += said && !is;
            missed += !said && is;
        }
    }
    double precision() const { return right + wrong ? double(right) / double(right + wrong) : 1.0; }
    double recall() const { return right + missed ? double(right) / double(right + missed) : 1.0; }
};

QStringList words(const QString& s) { return s.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// Characters and words read right: edits against the printed text (as printed, and with blanks left
// out of both), and printed words read whole in their place (the longest common run of words).
struct Accuracy {
    long chars = 0, char_errors = 0, glyphs = 0, glyph_errors = 0, words = 0, words_right = 0, lines = 0,
         lines_right = 0;
    void add(const QString& read, const QString& truth) {
        const std::u32string r = text_u32(read), t = text_u32(truth);
        chars += static_cast<long>(t.size());
        char_errors += distance(r, t);
        const Spaced rs = spaced(read), ts = spaced(truth);
        glyphs += static_cast<long>(ts.chars.size());
        glyph_errors += distance(rs.chars, ts.chars);
        const QStringList rw = ::words(read), tw = ::words(truth);
        words += tw.size();
        words_right += common_words(rw, tw);
        ++lines;
        lines_right += read == truth;
    }
    static std::u32string text_u32(const QString& s) {
        const auto u = s.toUcs4();
        return std::u32string(u.begin(), u.end());
    }
    static long common_words(const QStringList& a, const QStringList& b) {
        std::vector<std::vector<long>> l(a.size() + 1, std::vector<long>(b.size() + 1, 0));
        for (qsizetype i = 1; i <= a.size(); ++i)
            for (qsizetype j = 1; j <= b.size(); ++j)
                l[i][j] = a[i - 1] == b[j - 1] ? l[i - 1][j - 1] + 1 : std::max(l[i - 1][j], l[i][j - 1]);
        return l[a.size()][b.size()];
    }
};

double pct(long part, long whole) { return whole ? 100.0 * double(part) / double(whole) : 100.0; }

// ---- Drawing ----------------------------------------------------------------------------------

cv::Mat damaged(cv::Mat page, Damage damage, int height, std::mt19937& rng) {
    switch (damage) {
    case Damage::None:
        break;
    case Damage::Blur:
        cv::GaussianBlur(page, page, {0, 0}, 0.5 + 0.02 * height + 0.1 * (rng() % 4));
        break;
    case Damage::Jpeg: {
        std::vector<uchar> buf;
        cv::imencode(".jpg", page, buf, {cv::IMWRITE_JPEG_QUALITY, 45 + static_cast<int>(rng() % 30)});
        page = cv::imdecode(buf, cv::IMREAD_COLOR);
        break;
    }
    case Damage::Noise: {
        cv::Mat noise(page.size(), CV_16SC3);
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(9));
        cv::add(page, noise, page, cv::noArray(), CV_8U);
        break;
    }
    }
    return page;
}

// Six lines of one face, size, spacing and damage on card stock.
std::pair<cv::Mat, std::vector<Line>> page(std::mt19937& rng) {
    const int heights[] = {14, 16, 18, 20, 24, 28, 34, 42, 50, 56}; // capitals about 10 to 40 pixels
    const double trackings[] = {-0.04, -0.02, 0, 0, 0, 0.03, 0.06};
    const double word_spaces[] = {0.8, 1.0, 1.0, 1.0, 1.25};
    const Font font = kFonts[rng() % std::size(kFonts)];
    const int height = heights[rng() % std::size(heights)];
    testing::Spacing spacing{trackings[rng() % std::size(trackings)],
                             word_spaces[rng() % std::size(word_spaces)]};
    if (font == Font::OcrB)
        spacing.tracking = 0; // a monospaced face is printed as it is
    const Damage damage = static_cast<Damage>(rng() % 4);

    const int pitch = height * 9 / 4;
    cv::Mat img(6 * pitch + height, 36 * height + 80, CV_8UC3, cv::Scalar(232, 238, 242));
    std::vector<Line> lines;
    for (int i = 0; i < 6; ++i) {
        const QString text = QString::fromUtf8(kTexts[rng() % std::size(kTexts)]);
        const int baseline = height + i * pitch;
        Line l{text, {}, cv::Range(baseline - height, baseline + height / 3), font, height, spacing, damage};
        l.words = testing::draw_spaced_text(
            img, text.toStdString(), {30 + static_cast<int>(rng() % 20), baseline}, height, font, spacing);
        lines.push_back(std::move(l));
    }
    return {damaged(img, damage, height, rng), std::move(lines)};
}

// What a detected region should read: the words of its line whose middle lies inside it.
QString truth_of(const Line& line, const cv::Rect2f& box) {
    const QStringList all = words(line.text);
    QStringList in;
    for (size_t i = 0; i < line.words.size() && i < static_cast<size_t>(all.size()); ++i) {
        const double mid = (line.words[i].start + line.words[i].end) / 2.0;
        if (mid > box.x && mid < box.x + box.width)
            in << all[static_cast<qsizetype>(i)];
    }
    return in.join(QLatin1Char(' '));
}

// A TD1, TD2 or TD3 line of plausible content: letters, digits and runs of fillers.
QString mrz_line(std::mt19937& rng) {
    const int lengths[] = {30, 36, 44};
    const int length = lengths[rng() % 3];
    const char* alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString s;
    while (s.size() < length) {
        const int run = 1 + static_cast<int>(rng() % 9);
        const bool fillers = rng() % 3 == 0;
        for (int i = 0; i < run; ++i)
            s += fillers ? QLatin1Char('<') : QLatin1Char(alnum[rng() % 36]);
    }
    return s.left(length);
}

// ---- Decoding ---------------------------------------------------------------------------------

struct Way {
    const char* name;
    const ocr::AlphabetClasses* alphabet;
    bool restore_blanks;
    ocr::GapRule rule;
};

ocr::LineDecoder decode_every_way(const std::vector<Way>& ways, std::vector<QString>& out) {
    return [&ways, &out](const float* logits, int classes, int steps, const cv::Mat& line, double step) {
        out.clear();
        for (const Way& w : ways)
            out.push_back(ocr::ctc_decode(logits, classes, steps, *w.alphabet,
                                          w.restore_blanks ? line : cv::Mat(), step, w.rule)
                              .text);
        return ocr::LineReading{};
    };
}

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int pages = option(argc, argv, "--pages", 250);
    std::mt19937 rng(static_cast<unsigned>(option(argc, argv, "--seed", 15)));
    const std::filesystem::path config = platform::executable_dir() / ocr::kConfigFileName;
    auto engine = ocr::PpOcrEngine::create(config);
    const std::vector<QString> charset = ocr::load_charset(ocr::load_config(config).dictionary);
    const ocr::AlphabetClasses every(charset, [](const QString& t) { return t; });
    const ocr::AlphabetClasses latin(charset, ocr::Alphabet::Latin);
    const ocr::AlphabetClasses mrz(charset, ocr::Alphabet::Mrz);

    const std::vector<Way> ways = {
        {"every class, recogniser's blanks", &every, false, ocr::GapRule::Combined},
        {"Latin, recogniser's blanks", &latin, false, ocr::GapRule::Combined},
        {"Latin, + alignment", &latin, true, ocr::GapRule::Alignment},
        {"Latin, + line image", &latin, true, ocr::GapRule::Image},
        {"Latin, + both (as read)", &latin, true, ocr::GapRule::Combined},
        {"every class, + both", &every, true, ocr::GapRule::Combined},
    };

    std::vector<std::vector<Line>> all_lines;
    std::vector<Region> regions;
    all_lines.reserve(pages);
    for (int p = 0; p < pages; ++p) {
        auto [img, lines] = page(rng);
        all_lines.push_back(std::move(lines));
        const std::vector<Line>& drawn = all_lines.back();
        for (const auto& q : engine->detect(img)) {
            const cv::Rect2f box = ocr::quad_bounds(q);
            const double mid = box.y + box.height / 2;
            for (const Line& l : drawn) {
                if (mid < l.rows.start || mid > l.rows.end)
                    continue;
                Region r{truth_of(l, box), &l, {}};
                if (!r.truth.isEmpty()) {
                    engine->recognize({ocr::crop_region(img, q)}, decode_every_way(ways, r.read));
                    regions.push_back(std::move(r));
                }
                break;
            }
        }
    }

    std::printf("%d pages, %zu regions of %zu drawn lines\n\n", pages, regions.size(), all_lines.size() * 6);

    // 1. Blanks.
    using Group = std::pair<const char*, std::function<bool(const Line&)>>;
    const std::vector<Group> groups = {
        {"all", [](const Line&) { return true; }},
        {"plain",
         [](const Line& l) {
             return l.spacing.tracking == 0 && l.spacing.word_space == 1 && l.damage == Damage::None &&
                    l.font != Font::OcrB;
         }},
        {"tight", [](const Line& l) { return l.spacing.tracking < 0; }},
        {"loose", [](const Line& l) { return l.spacing.tracking > 0 || l.spacing.word_space > 1; }},
        {"narrow blanks", [](const Line& l) { return l.spacing.word_space < 1; }},
        {"OCR-B", [](const Line& l) { return l.font == Font::OcrB; }},
        {"small", [](const Line& l) { return l.height <= 18; }},
        {"damaged", [](const Line& l) { return l.damage != Damage::None; }},
    };
    std::printf("1. Blanks between words: precision / recall (%%)\n%-34s", "");
    for (const auto& g : groups)
        std::printf(" | %-13s", g.first);
    std::printf("\n");
    for (size_t w = 1; w <= 4; ++w) {
        std::printf("%-34s", ways[w].name);
        for (const auto& g : groups) {
            BlankCount c;
            for (const Region& r : regions)
                if (g.second(*r.line))
                    c.add(r.read[w], r.truth);
            std::printf(" | %5.1f / %5.1f", 100 * c.precision(), 100 * c.recall());
        }
        std::printf("\n");
    }
    {
        BlankCount c;
        for (const Region& r : regions)
            c.add(r.read[4], r.truth);
        std::printf("(as read: %ld blanks right, %ld wrong, %ld missed)\n", c.right, c.wrong, c.missed);
    }

    // 2. Characters and words.
    std::printf("\n2. Reading: %% of characters right (as printed / without blanks), words, whole lines\n");
    for (size_t w : {size_t(0), size_t(1), size_t(5), size_t(4)}) {
        Accuracy a;
        for (const Region& r : regions)
            a.add(r.read[w], r.truth);
        std::printf("%-34s | chars %5.2f | without blanks %5.2f | words %5.2f | lines %5.2f\n", ways[w].name,
                    100 - pct(a.char_errors, a.chars), 100 - pct(a.glyph_errors, a.glyphs),
                    pct(a.words_right, a.words), pct(a.lines_right, a.lines));
    }
    std::printf("by face (Latin, + both):\n");
    for (const Font f : kFonts) {
        Accuracy before, after;
        for (const Region& r : regions)
            if (r.line->font == f) {
                before.add(r.read[0], r.truth);
                after.add(r.read[4], r.truth);
            }
        std::printf("  %-18s chars %5.2f -> %5.2f | words %5.2f -> %5.2f\n", font_name(f),
                    100 - pct(before.char_errors, before.chars), 100 - pct(after.char_errors, after.chars),
                    pct(before.words_right, before.words), pct(after.words_right, after.words));
    }

    // 3. MRZ strips.
    const std::vector<Way> strip_ways = {
        {"every class", &every, false, ocr::GapRule::Combined},
        {"Latin", &latin, true, ocr::GapRule::Combined},
        {"MRZ alphabet", &mrz, false, ocr::GapRule::Combined},
    };
    std::vector<Accuracy> strips(strip_ways.size());
    const int strip_count = std::max(60, pages);
    for (int i = 0; i < strip_count; ++i) {
        const QString truth = mrz_line(rng);
        const int height = 14 + static_cast<int>(rng() % 30);
        // A strip as the re-reading cuts it: 0.85 line heights above and below the line's middle.
        cv::Mat strip(height * 17 / 10, truth.size() * height * 7 / 10 + 2 * height, CV_8UC3,
                      cv::Scalar::all(246));
        testing::draw_spaced_text(strip, truth.toStdString(), {height, height * 6 / 5}, height, Font::OcrB,
                                  {});
        strip = damaged(strip, static_cast<Damage>(rng() % 4), height, rng);
        std::vector<QString> read;
        engine->recognize({strip}, decode_every_way(strip_ways, read));
        for (size_t w = 0; w < strip_ways.size(); ++w)
            strips[w].add(mrz::normalize_line(read[w]), truth);
    }
    std::printf("\n3. MRZ strips (%d, OCR-B), after the MRZ reader's cleaning: %% of characters right, whole "
                "lines\n",
                strip_count);
    for (size_t w = 0; w < strip_ways.size(); ++w)
        std::printf("%-34s | chars %5.2f | lines %5.2f\n", strip_ways[w].name,
                    100 - pct(strips[w].char_errors, strips[w].chars),
                    pct(strips[w].lines_right, strips[w].lines));
    return 0;
}
