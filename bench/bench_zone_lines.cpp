// How well each zone reader reads one line of a machine-readable zone, and how fast. The lines are
// random well-formed TD1, TD2 and TD3 zones (fixed seed), drawn in several faces (OCR-B as issuers
// print it, emboldened and thinned, and the plain faces some cards print their zone in) and shown
// under the conditions that trouble the reading (blur, small print scaled back up, hard JPEG, uneven
// light, a slight turn, a sliver of the neighbouring line). Each line is cut as a strip the way the
// scanner's strip re-reading cuts one: the line's height h, 0.85 h above and below its middle, the
// margin at its ends.
//
//   bench_zone_lines [--zones N] [--seed S] [--json FILE] [--save DIR] [--misreads]
//
// N zones per condition and face (default 12, about 28 lines). For each reader, per condition and
// face: the lines read exactly, and the characters read wrong (edit distance over the truth's
// length); then all readers side by side per condition, with the time per line (wall, and user +
// system time of every thread). Hold it to 4 cores with taskset. The readers are the columns of a
// registry:
//   - "PP-OCRv4 greedy": the scanner's strip reading today (recognition over the zone alphabet, the
//     MRZ reader's cleaning);
//   - "<reader> · <decoding>": what each of the engine's zone readers (ours, then PP-OCRv4's, as
//     Engine::read_zone asks them) saw along the strip, decoded each way of DECODINGS, each reader timed
//     alone;
//   - "<reader> · <decoding>, stretched": the same of the strip stretched across as the scanner
//     stretches it before its zone readers read it (four steps a character).
#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_ocr.h"
#include "docuvio/engine/scanner_ocr_detail.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/ocr/zone_decode.h"
#include "docuvio/readers/mrz.h"
#include "docuvio/readers/mrz_layout.h"
#include "support/card.h"
#include "support/edit_distance.h"
#include "support/mrz_samples.h"

#include <QDate>

#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace docuvio;
using Clock = std::chrono::steady_clock;

// ---- Decodings of what a zone reader saw -----------------------------------------------------

// The best class at each step, repeats merged, blanks dropped.
std::optional<QString> greedy(const ocr::ZonePosteriors& p, int /*length*/) {
    return ocr::greedy_zone_line(p).text;
}

// The zone's own decoding: the best line of exactly `length` characters (30, 36 or 44) the
// posteriors allow, each position one of the characters its place allows, as whichever line of the
// formats of that length (a visa's lower line too) reads best; the scanner knows which line a strip
// is from its place among the others.
std::optional<QString> forced_length(const ocr::ZonePosteriors& p, int length) {
    std::optional<ocr::ZoneDecoding> best;
    for (const bool visa : {false, true})
        for (size_t line = 0; line < mrz::zone_layout(length, visa).size(); ++line) {
            ocr::ZoneDecoding d = ocr::decode_zone_line(p, scanner::_zone_shape(length, line, visa));
            if (!d.empty() && (!best || d.log_prob > best->log_prob))
                best = std::move(d);
        }
    return best ? std::optional<QString>(best->text) : std::nullopt;
}

struct Decoding {
    const char* name;
    std::optional<QString> (*decode)(const ocr::ZonePosteriors&, int length);
};
const Decoding DECODINGS[] = {{"greedy", greedy}, {"forced length", forced_length}};

// ---- Faces ------------------------------------------------------------------------------------

struct Face {
    const char* name;
    const char* file;
    int weight; // strokes emboldened (+1) or thinned (-1) by 6% of the capitals' height, two fifths of a
                // stroke
};

// Liberation Mono comes with fonts-liberation2 (tools/deps.sh).
const Face FACES[] = {
    {"OCR-B", "/usr/share/fonts/opentype/ocr-b/OCRB.otf", 0},
    {"OCR-B bold", "/usr/share/fonts/opentype/ocr-b/OCRB.otf", 1},
    {"OCR-B thin", "/usr/share/fonts/opentype/ocr-b/OCRB.otf", -1},
    {"DejaVu Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0},
    {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"Liberation Mono", "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", 0},
};

cv::freetype::FreeType2& font(const char* file) {
    static std::map<std::string, cv::Ptr<cv::freetype::FreeType2>> loaded;
    auto& f = loaded[file];
    if (!f) {
        if (!std::filesystem::exists(file))
            throw std::runtime_error(std::string("font missing (run tools/deps.sh): ") + file);
        f = cv::freetype::createFreeType2();
        f->loadFontData(file, 0);
    }
    return *f;
}

// The rows and columns holding ink in a coverage mask (CV_8U), or an empty rectangle.
cv::Rect ink_extent(const cv::Mat& mask) {
    cv::Mat m;
    cv::threshold(mask, m, 64, 255, cv::THRESH_BINARY);
    return cv::boundingRect(m);
}

// `text` in `face` as ink coverage (CV_8U, 255 = ink), its capitals `cap` pixels tall, on a canvas
// `size` with the baseline at `baseline_y` and the text starting at x = `x`. Drawn four times larger
// and brought down, so strokes can be made bolder or thinner by less than a pixel.
cv::Mat coverage(const QString& text, const Face& face, double cap, cv::Size size, double baseline_y, int x) {
    constexpr int K = 4;
    cv::freetype::FreeType2& f = font(face.file);
    // The font height that sets capitals `cap` tall, from the height of "H" at 100.
    static std::map<std::string, double> cap_of_100;
    double& c100 = cap_of_100[face.file];
    if (c100 == 0) {
        cv::Mat probe(200, 200, CV_8UC3, cv::Scalar::all(0)), grey;
        f.putText(probe, "H", {20, 150}, 100, cv::Scalar::all(255), cv::FILLED, cv::LINE_AA, true);
        cv::extractChannel(probe, grey, 0);
        c100 = ink_extent(grey).height;
    }
    const int height = int(std::lround(cap * K * 100 / c100));
    // The face draws on colour images only.
    cv::Mat colour(size * K, CV_8UC3, cv::Scalar::all(0)), big;
    f.putText(colour, text.toStdString(), {x * K, int(baseline_y * K)}, height, cv::Scalar::all(255),
              cv::FILLED, cv::LINE_AA, true);
    cv::extractChannel(colour, big, 0);
    if (face.weight != 0) {
        const int r = std::max(1, int(std::lround(0.03 * cap * K)));
        const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * r + 1, 2 * r + 1});
        if (face.weight > 0)
            cv::dilate(big, big, disc);
        else
            cv::erode(big, big, disc);
    }
    cv::Mat out;
    cv::resize(big, out, size, 0, 0, cv::INTER_AREA);
    return out;
}

// ---- Lines and conditions ---------------------------------------------------------------------

enum class Condition { Clean, Blur12, Blur18, Small, Jpeg20, UnevenLight, Turned, Neighbour };
const std::pair<Condition, const char*> CONDITIONS[] = {
    {Condition::Clean, "clean"},         {Condition::Blur12, "blur 1.2"},
    {Condition::Blur18, "blur 1.8"},     {Condition::Small, "small 5-8 px"},
    {Condition::Jpeg20, "jpeg 20"},      {Condition::UnevenLight, "uneven light"},
    {Condition::Turned, "turned 1-2.5"}, {Condition::Neighbour, "neighbour sliver"},
};

QString letters(std::mt19937& rng, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'A' + int(rng() % 26));
    return s;
}

QString alnum(std::mt19937& rng, int n) {
    static const char16_t* const chars = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(chars[rng() % (rng() % 3 ? 10 : 36)]); // mostly digits, as numbers are
    return s;
}

QString yymmdd(std::mt19937& rng, int from_year, int to_year) {
    const QDate d = QDate(from_year, 1, 1).addDays(int(rng() % (365 * (to_year - from_year))));
    return d.toString(QStringLiteral("yyMMdd"));
}

// A random well-formed zone: TD1, TD2 or TD3 by `format` (0, 1, 2), check digits right.
QStringList random_zone(std::mt19937& rng, int format) {
    static const char* const states[] = {"ESP", "FRA", "D",   "ITA", "NLD", "ROU", "MAR", "COL",
                                         "TUR", "USA", "GBR", "CHN", "VNM", "UTO", "POL", "BRA"};
    auto state = [&] { return QString::fromLatin1(states[rng() % std::size(states)]); };
    auto words = [&](int count, int longest) {
        QStringList w;
        for (int i = 0; i < count; ++i)
            w << letters(rng, 2 + int(rng() % unsigned(longest - 1)));
        return w.join(u'<');
    };
    samples::MrzData d;
    static const char* const codes[3][3] = {{"ID", "I<", "C<"}, {"I<", "IR", "AC"}, {"P<", "P<", "PD"}};
    d.code = QString::fromLatin1(codes[format][rng() % 3]);
    d.issuer = state();
    d.nationality = rng() % 3 ? d.issuer : state();
    d.surname = words(1 + int(rng() % 2), format == 0 ? 8 : 11);
    d.given_names = words(int(rng() % 3), 8);
    d.number = rng() % 2 ? letters(rng, 3) + alnum(rng, 6) : alnum(rng, 9);
    d.birth = yymmdd(rng, 1940, 2010);
    d.expiry = yymmdd(rng, 2024, 2036);
    d.sex = QString(QChar::fromLatin1("MF<"[rng() % 3]));
    const int optional[] = {15, 7, 14};
    d.optional = rng() % 2 ? alnum(rng, int(rng() % unsigned(optional[format] + 1))) : QString();
    return format == 0 ? samples::make_td1(d) : format == 1 ? samples::make_td2(d) : samples::make_td3(d);
}

// A strip of line `i` of `zone`, drawn in `face` under `c`, cut as the scanner cuts one.
cv::Mat strip_of(const QStringList& zone, qsizetype i, const Face& face, Condition c, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    const double cap = 14 + 12 * u(rng); // the capitals' height where the scanner cuts strips
    const int margin = int(4 * cap);
    const cv::Size size(int(zone[i].size() * cap * 1.1) + 2 * margin, int(6 * cap));
    const double middle = size.height / 2.0;
    const double baseline = middle + cap / 2;

    cv::Mat ink = coverage(zone[i], face, cap, size, baseline, margin);
    if (c == Condition::Neighbour) {
        // The line above or below so close that a sliver of it enters the strip (its nearest 0.1 to
        // 0.25 of the capitals' height), as in zones printed tight or boxed a little tall.
        const qsizetype j = i > 0 && (i + 1 == zone.size() || u(rng) < 0.5) ? i - 1 : i + 1;
        const double pitch = cap * (1.1 + 0.15 * u(rng));
        const double at = baseline + (j < i ? -pitch : pitch);
        ink = cv::max(ink, coverage(zone[j], face, cap, size, at, margin));
    }
    // The line where the detector would box it: its ink, in this picture before any damage.
    cv::Rect box = ink_extent(coverage(zone[i], face, cap, size, baseline, margin));

    // Ink on paper: a light tinted ground, dark ink, a little sensor noise.
    const double paper = 215 + 30 * u(rng), dark = 20 + 40 * u(rng);
    cv::Mat cover, img;
    ink.convertTo(cover, CV_32F, 1 / 255.0);
    img = paper - (paper - dark) * cover;
    cv::Mat noise(size, CV_32F);
    cv::randn(noise, 0, 2.5);
    img += noise;

    switch (c) {
    case Condition::Blur12:
        cv::GaussianBlur(img, img, {0, 0}, 1.2);
        break;
    case Condition::Blur18:
        cv::GaussianBlur(img, img, {0, 0}, 1.8);
        break;
    case Condition::Small: {
        // Printed or photographed small: capitals 5 to 8 pixels, brought back to the size read.
        const double f = (5 + 3 * u(rng)) / cap;
        cv::Mat small;
        cv::resize(img, small, {}, f, f, cv::INTER_AREA);
        cv::resize(small, img, size, 0, 0, cv::INTER_CUBIC);
        break;
    }
    case Condition::UnevenLight: {
        // Light falling off along the line, and a soft shadow across part of it.
        cv::Mat light(size, CV_32F);
        const double from = 0.45 + 0.25 * u(rng), centre = size.width * u(rng), spread = size.width * 0.15;
        const bool rising = u(rng) < 0.5;
        for (int x = 0; x < size.width; ++x) {
            const double t = double(x) / size.width;
            const double shade = 1 - 0.3 * std::exp(-std::pow((x - centre) / spread, 2));
            light.col(x).setTo((from + (1 - from) * (rising ? t : 1 - t)) * shade);
        }
        img = img.mul(light);
        break;
    }
    case Condition::Turned: {
        // The line a degree or two off: the detector's upright box round it grows as tall as it runs.
        const double degrees = (1 + 1.5 * u(rng)) * (u(rng) < 0.5 ? -1 : 1);
        const cv::Point2f centre(float(box.x + box.width / 2.0), float(middle));
        cv::warpAffine(img, img, cv::getRotationMatrix2D(centre, degrees, 1.0), size, cv::INTER_LINEAR,
                       cv::BORDER_REPLICATE);
        const double a = std::abs(degrees) * CV_PI / 180;
        const int h = int(box.height * std::cos(a) + box.width * std::sin(a));
        box = {box.x, int(box.y + box.height / 2.0 - h / 2.0), box.width, h};
        break;
    }
    default:
        break;
    }
    cv::Mat bytes, bgr;
    img.convertTo(bytes, CV_8U);
    cv::cvtColor(bytes, bgr, cv::COLOR_GRAY2BGR);
    if (c == Condition::Jpeg20)
        bgr = testing::jpeg_round_trip(bgr, 20);

    // As the strip re-reading cuts it: 0.85 h either side of the row's middle, 4% of its length and
    // 6 pixels beyond its ends.
    const double h = box.height, centre_y = box.y + h / 2;
    const double pad = box.width * 0.04 + 6;
    const int top = std::max(0, int(centre_y - 0.85 * h)),
              bottom = std::min(size.height, int(centre_y + 0.85 * h));
    const int left = std::max(0, int(box.x - pad)), right = std::min(size.width, int(box.br().x + pad));
    return bgr(cv::Range(top, bottom), cv::Range(left, right)).clone();
}

// ---- Tallies ----------------------------------------------------------------------------------

struct Score {
    int lines = 0, exact = 0, chars = 0, errors = 0;
    std::vector<std::pair<QString, QString>> misread; // read, truth
    void add(const QString& read, const QString& truth) {
        ++lines;
        exact += read == truth;
        chars += int(truth.size());
        errors += testing::edit_distance(read, truth);
        if (read != truth)
            misread.emplace_back(read, truth);
    }
    void add(const Score& o) {
        lines += o.lines;
        exact += o.exact;
        chars += o.chars;
        errors += o.errors;
    }
    double exact_pct() const { return lines ? 100.0 * exact / lines : 0; }
    double error_pct() const { return chars ? 100.0 * errors / chars : 0; }
};

// Time spent by one reader (a reading call may serve several columns: every zone reader at once).
struct Timing {
    double wall = 0, cpu = 0;
    int lines = 0;
};

double cpu_time() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Runs `read` and adds its wall and CPU time to `t` for `lines` lines.
template <class F> auto timed(Timing& t, int lines, F&& read) {
    const double cpu0 = cpu_time();
    const auto t0 = Clock::now();
    auto out = read();
    t.wall += std::chrono::duration<double>(Clock::now() - t0).count();
    t.cpu += cpu_time() - cpu0;
    t.lines += lines;
    return out;
}

struct Column {
    std::string name;
    Timing* timing;
    // condition x face
    std::map<std::pair<int, int>, Score> cells;
};

// Columns in the order they first read something (a deque: a column found stays where it is).
class Columns {
public:
    Column& operator()(const std::string& name, Timing& timing) {
        for (auto& c : columns_)
            if (c.name == name)
                return c;
        columns_.push_back({name, &timing, {}});
        return columns_.back();
    }
    const std::deque<Column>& all() const { return columns_; }

private:
    std::deque<Column> columns_;
};

std::string cell(const Score& s) {
    if (!s.lines)
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5.1f %5.2f", s.exact_pct(), s.error_pct());
    return buf;
}

void print_column(const Column& col) {
    Score total;
    for (const auto& [key, s] : col.cells)
        total.add(s);
    const Timing& t = *col.timing;
    std::printf("\n%s: %% lines exact, %% characters wrong (%d lines; %.1f ms per line, %.1f ms CPU)\n",
                col.name.c_str(), total.lines, t.lines ? 1000 * t.wall / t.lines : 0.0,
                t.lines ? 1000 * t.cpu / t.lines : 0.0);
    std::printf("%-17s", "condition");
    for (const Face& f : FACES)
        std::printf(" %-15s", f.name);
    std::printf(" %-15s\n", "all faces");
    std::vector<Score> by_face(std::size(FACES));
    for (size_t c = 0; c < std::size(CONDITIONS); ++c) {
        std::printf("%-17s", CONDITIONS[c].second);
        Score row;
        for (size_t f = 0; f < std::size(FACES); ++f) {
            const auto it = col.cells.find({int(c), int(f)});
            const Score s = it == col.cells.end() ? Score{} : it->second;
            row.add(s);
            by_face[f].add(s);
            std::printf(" %-15s", cell(s).c_str());
        }
        std::printf(" %-15s\n", cell(row).c_str());
    }
    std::printf("%-17s", "all");
    for (const Score& s : by_face)
        std::printf(" %-15s", cell(s).c_str());
    std::printf(" %-15s\n", cell(total).c_str());
}

// Every reader side by side, per condition over all faces.
void print_side_by_side(const std::deque<Column>& cols) {
    std::printf("\nSide by side, all faces: %% lines exact, %% characters wrong\n%-17s", "condition");
    for (const auto& col : cols)
        std::printf(" %-28s", col.name.c_str());
    std::printf("\n");
    for (size_t c = 0; c <= std::size(CONDITIONS); ++c) {
        std::printf("%-17s", c < std::size(CONDITIONS) ? CONDITIONS[c].second : "all");
        for (const auto& col : cols) {
            Score s;
            for (const auto& [key, v] : col.cells)
                if (c == std::size(CONDITIONS) || key.first == int(c))
                    s.add(v);
            std::printf(" %-28s", cell(s).c_str());
        }
        std::printf("\n");
    }
    std::printf("%-17s", "ms per line");
    for (const auto& col : cols) {
        const Timing& t = *col.timing;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.1f (CPU %.1f)", t.lines ? 1000 * t.wall / t.lines : 0.0,
                      t.lines ? 1000 * t.cpu / t.lines : 0.0);
        std::printf(" %-28s", buf);
    }
    std::printf("\n");
}

nlohmann::ordered_json to_json(const std::deque<Column>& cols, int zones, unsigned seed) {
    nlohmann::ordered_json j;
    j["zones_per_cell"] = zones;
    j["seed"] = seed;
    auto& readers = j["readers"] = nlohmann::ordered_json::array();
    for (const auto& col : cols) {
        nlohmann::ordered_json r;
        r["name"] = col.name;
        r["ms_per_line"] = col.timing->lines ? 1000 * col.timing->wall / col.timing->lines : 0.0;
        r["cpu_ms_per_line"] = col.timing->lines ? 1000 * col.timing->cpu / col.timing->lines : 0.0;
        auto& cells = r["cells"] = nlohmann::ordered_json::array();
        for (const auto& [key, s] : col.cells)
            cells.push_back({{"condition", CONDITIONS[size_t(key.first)].second},
                             {"face", FACES[size_t(key.second)].name},
                             {"lines", s.lines},
                             {"exact", s.exact},
                             {"chars", s.chars},
                             {"errors", s.errors}});
        readers.push_back(r);
    }
    return j;
}

const char* const USAGE = "usage: bench_zone_lines [--zones N] [--seed S] [--json FILE] [--save DIR]\n"
                          "  --zones N    zones per condition and face (default 12)\n"
                          "  --seed S     seed of the drawn zones (default 2203)\n"
                          "  --json FILE  write every reader's counts per condition and face as JSON\n"
                          "  --save DIR   write the strips of each condition and face's first zone as PNGs\n"
                          "  --misreads   list every line read wrong, by reader\n";

} // namespace

int main(int argc, char** argv) {
    int zones = 12;
    unsigned seed = 2203;
    std::string json_file, save_dir;
    bool misreads = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--zones" && has_value)
            zones = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seed" && has_value)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--json" && has_value)
            json_file = argv[++i];
        else if (a == "--save" && has_value)
            save_dir = argv[++i];
        else if (a == "--misreads")
            misreads = true;
        else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }

    if (!save_dir.empty())
        std::filesystem::create_directories(save_dir);
    const auto t0 = Clock::now();
    const scanner::OcrEnginePtr engine = scanner::get_ocr();
    auto* ppocr_engine = dynamic_cast<ocr::PpOcrEngine*>(engine.get());
    if (!ppocr_engine) {
        std::fputs("bench_zone_lines: the engine is not the PP-OCR engine\n", stderr);
        return 1;
    }
    const std::vector<std::string> reader_names = ppocr_engine->zone_reader_names();
    Timing ppocr;
    std::deque<Timing> timings(reader_names.size()), stretched_timings(reader_names.size());
    Columns columns;
    // The first reading sets the engine up; it is not timed.
    {
        std::mt19937 rng(seed);
        (void)scanner::_recognize_strip(strip_of(random_zone(rng, 2), 0, FACES[0], Condition::Clean, rng));
    }
    for (size_t c = 0; c < std::size(CONDITIONS); ++c)
        for (size_t f = 0; f < std::size(FACES); ++f) {
            // Each cell draws its own zones, the same whichever cells run.
            std::mt19937 rng(seed * 7919u + unsigned(c * 31 + f));
            for (int z = 0; z < zones; ++z) {
                const QStringList zone = random_zone(rng, z % 3);
                std::vector<cv::Mat> strips;
                for (qsizetype i = 0; i < zone.size(); ++i)
                    strips.push_back(strip_of(zone, i, FACES[f], CONDITIONS[c].first, rng));
                const std::pair key{int(c), int(f)};
                for (size_t i = 0; z == 0 && !save_dir.empty() && i < strips.size(); ++i) {
                    std::string name = std::string(CONDITIONS[c].second) + "_" + FACES[f].name + "_" +
                                       std::to_string(i) + ".png";
                    std::replace(name.begin(), name.end(), ' ', '-');
                    cv::imwrite((std::filesystem::path(save_dir) / name).string(), strips[i]);
                }

                Column& today = columns("PP-OCRv4 greedy", ppocr);
                for (size_t i = 0; i < strips.size(); ++i) {
                    const QString read = timed(
                        ppocr, 1, [&] { return mrz::normalize_line(scanner::_recognize_strip(strips[i])); });
                    today.cells[key].add(read, zone[qsizetype(i)]);
                }

                // The strips as the scanner hands them to its zone readers: stretched across so that
                // each character spans four steps, from the text's width (the strip less its margins).
                std::vector<cv::Mat> stretched;
                for (size_t i = 0; i < strips.size(); ++i) {
                    const double text_width = (strips[i].cols - 12) / 1.08;
                    const double factor =
                        scanner::_zone_stretch(text_width, strips[i].rows, double(zone[qsizetype(i)].size()));
                    cv::resize(strips[i], stretched.emplace_back(), cv::Size(), factor, 1.0, cv::INTER_CUBIC);
                }
                for (const bool wide : {false, true})
                    for (size_t n = 0; n < reader_names.size(); ++n) {
                        Timing& timing = (wide ? stretched_timings : timings)[n];
                        const auto seen = timed(timing, int(strips.size()), [&] {
                            return ppocr_engine->read_zone_with(n, wide ? stretched : strips);
                        });
                        for (size_t i = 0; i < seen.size() && i < strips.size(); ++i)
                            for (const Decoding& d : DECODINGS) {
                                const QString& truth = zone[qsizetype(i)];
                                const std::optional<QString> read = d.decode(seen[i], int(truth.size()));
                                if (read)
                                    columns(reader_names[n] + " · " + d.name + (wide ? ", stretched" : ""),
                                            timing)
                                        .cells[key]
                                        .add(*read, truth);
                            }
                    }
            }
            std::fprintf(stderr, "[%zu/%zu] %s, %s\n", c * std::size(FACES) + f + 1,
                         std::size(CONDITIONS) * std::size(FACES), CONDITIONS[c].second, FACES[f].name);
        }

    std::printf("Zone lines: %d zones per condition and face, seed %u, %.0f s\n", zones, seed,
                std::chrono::duration<double>(Clock::now() - t0).count());
    for (const auto& col : columns.all())
        print_column(col);
    print_side_by_side(columns.all());
    for (const auto& col : columns.all())
        for (const auto& [key, s] : col.cells)
            for (const auto& [read, truth] : misreads ? s.misread : decltype(s.misread){})
                std::printf("%s | %s, %s: read «%s» want «%s»\n", col.name.c_str(),
                            CONDITIONS[size_t(key.first)].second, FACES[size_t(key.second)].name,
                            qPrintable(read), qPrintable(truth));
    if (!json_file.empty()) {
        std::ofstream out(json_file);
        out << to_json(columns.all(), zones, seed).dump(2) << "\n";
        if (!out) {
            std::fprintf(stderr, "could not write %s\n", json_file.c_str());
            return 1;
        }
    }
    return 0;
}
