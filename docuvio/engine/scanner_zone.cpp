// The zone re-read through the engine's zone readers: strips cut across its lines decoded under
// what each line of each format may hold, the candidate zones parsed with what the image supports at
// every position, and the best of them kept.
#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_ocr.h"

#include "docuvio/ocr/zone_decode.h"
#include "docuvio/readers/countries.h"
#include "docuvio/readers/mrz_layout.h"

#include <QRegularExpression>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace docuvio::scanner {
namespace {

// A zone reader reads a strip well when each character spans at least STEPS steps: a run of equal
// characters needs a blank between each two, and PP-OCRv4 dropped or merged characters of sharp lines
// given three. Strips are stretched across to that before they are read, for a reader that brings a
// strip to a height of its own and gives a step for every STEP_PER_HEIGHT of it (PP-OCRv4: 48 pixels, a
// step every 8); one that a reader of other proportions reads with fewer than STEPS_MIN is read again.
constexpr double STEPS = 4.0;
constexpr double STEPS_MIN = 3.5;
constexpr double STEP_PER_HEIGHT = 8.0 / 48.0;
// What a position keeps of the characters a strip supports there: the repair asks for more
// (mrz::SUPPORT_MIN); this only keeps the lists short.
constexpr float SUPPORT_KEPT = 0.02f;
// A window of strips is read as a zone only when its lines lose at most this much of their best
// paths' log-probability per character to the shapes of the zone's lines. Lines of a zone lost up to
// 0.6 on the drawn documents (blurred, compressed, turned); printed text, read through a zone's
// alphabet, 1.9 and more.
constexpr double LOSS_MAX = 1.0;
// A line decoded with its true length has its characters evenly spaced to within a tenth or two of a
// character (the drawn documents, turned and in perspective included); decoded a format's length too
// short or too long, a whole character or more out at places.
constexpr double MISFIT_MAX = 0.5;
// The page's own reading of a line, a second witness of its characters: a character it read counts as
// this well supported, where it lies within a character in WITNESS_DISTANCE of the strip's reading.
constexpr float WITNESS_WEIGHT = 0.5f;
constexpr qsizetype WITNESS_DISTANCE = 4;
// The names the document prints, a witness of the zone's name field: where the two differ, the printed
// spelling is taken when the strip allows it, each character it changes at least a tenth as likely as
// the one read (a filler read as a K, a lost letter); beyond that the strip is read again.
constexpr double PRINT_ALLOWANCE = 2.302585092994046; // ln 10
constexpr double PRINT_MISFIT = 0.05;

// The steps each character spans for a zone reader giving a step every `step_width` pixels of a strip
// stretched by `factor`, over `text_width` pixels of `length` characters.
double steps_per_char(double text_width, double step_width, double length, double factor = 1.0) {
    return text_width * factor / step_width / length;
}

ocr::ZoneLineShape shape_of(const mrz::LineLayout& layout) {
    ocr::ZoneLineShape s;
    s.allowed.reserve(layout.allowed.size());
    for (const QString& chars : layout.allowed)
        s.allowed.push_back(ocr::zone_mask(
            {reinterpret_cast<const char16_t*>(chars.utf16()), static_cast<size_t>(chars.size())}));
    s.names_begin = static_cast<int>(layout.names_begin);
    s.names_end = static_cast<int>(layout.names_end);
    return s;
}

// How far the characters of a decoded line stand from even spacing, in characters: the zone is printed
// in a face of fixed pitch, so a line decoded with its true length has its characters' centres on a
// straight line, and one decoded too short or too long squeezes or stretches some of them.
double pitch_misfit(const ocr::ZoneDecoding& d) {
    const size_t n = d.first.size();
    if (n < 3)
        return 0;
    double si = 0, sc = 0, sii = 0, sic = 0;
    for (size_t i = 0; i < n; ++i) {
        const double c = (d.first[i] + d.last[i]) / 2.0;
        si += static_cast<double>(i);
        sc += c;
        sii += static_cast<double>(i * i);
        sic += static_cast<double>(i) * c;
    }
    const double dn = static_cast<double>(n);
    const double slope = (dn * sic - si * sc) / (dn * sii - si * si);
    const double offset = (sc - slope * si) / dn;
    if (slope <= 0)
        return static_cast<double>(n);
    double sq = 0;
    for (size_t i = 0; i < n; ++i) {
        const double r = (d.first[i] + d.last[i]) / 2.0 - offset - slope * static_cast<double>(i);
        sq += r * r;
    }
    return std::sqrt(sq / dn) / slope;
}

// What the page's own reading of a line (`witness`) says of its characters, added to what the strip
// supports: the two are aligned character by character, and where the witness read another character
// it supports that one as well (WITNESS_WEIGHT). A witness too far from the strip's reading to be the
// same line says nothing.
void add_witness(ocr::ZoneDecoding& d, const QString& witness) {
    const qsizetype n = d.text.size(), m = witness.size();
    if (n == 0 || m == 0)
        return;
    // Edit distances of the prefixes, then the path back through them.
    std::vector<int> cost(static_cast<size_t>((n + 1) * (m + 1)));
    auto at = [&](qsizetype i, qsizetype j) -> int& { return cost[static_cast<size_t>(i * (m + 1) + j)]; };
    for (qsizetype i = 0; i <= n; ++i)
        at(i, 0) = static_cast<int>(i);
    for (qsizetype j = 0; j <= m; ++j)
        at(0, j) = static_cast<int>(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j)
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1,
                                 at(i - 1, j - 1) + (d.text[i - 1] == witness[j - 1] ? 0 : 1)});
    if (at(n, m) > n / WITNESS_DISTANCE)
        return;
    for (qsizetype i = n, j = m; i > 0 && j > 0;) {
        const int here = at(i, j);
        if (here == at(i - 1, j - 1) + (d.text[i - 1] == witness[j - 1] ? 0 : 1)) {
            const auto c = ocr::ZONE_SYMBOLS.find(witness[j - 1].unicode());
            if (c != std::u16string_view::npos) {
                float& w = d.support.at<float>(static_cast<int>(i - 1), static_cast<int>(c));
                w = std::max(w, WITNESS_WEIGHT);
            }
            --i;
            --j;
        } else if (here == at(i - 1, j) + 1) {
            --i;
        } else {
            --j;
        }
    }
}

mrz::ZoneLine zone_line(const ocr::ZoneDecoding& d) {
    mrz::ZoneLine line{d.text, std::vector<std::vector<mrz::CharWeight>>(static_cast<size_t>(d.text.size()))};
    for (int k = 0; k < d.support.rows; ++k) {
        const float* row = d.support.ptr<float>(k);
        auto& at = (*line.support)[static_cast<size_t>(k)];
        for (int c = 0; c < d.support.cols; ++c)
            if (row[c] >= SUPPORT_KEPT)
                at.push_back({ocr::ZONE_SYMBOLS[static_cast<size_t>(c)], row[c]});
    }
    return line;
}

// The weight of `ch` among what the image supports at one position; 0 where it does not.
float weight_of(const std::vector<mrz::CharWeight>& at, QChar ch) {
    for (const mrz::CharWeight& w : at)
        if (w.ch == ch.unicode())
            return w.weight;
    return 0.0f;
}

// A country code no country has, read from a strip (no check digit covers it): taken as the one known
// code the strip supports at each of its characters, each at least a tenth as likely as the one read
// (an R read for an A, an O for a C in a blurred line). Left as read where no known code, or more than
// one, is supported that well: the strip does not tell which country it is.
void settle_country(mrz::ZoneLine& line, qsizetype begin) {
    constexpr float KNOWN_CODE_SHARE = 0.1f;
    constexpr qsizetype SIZE = 3;
    if (!line.support || line.support->size() != static_cast<size_t>(line.text.size()) ||
        line.text.size() < begin + SIZE)
        return;
    const QString read = line.text.mid(begin, SIZE);
    const auto& known = countries::COUNTRIES();
    if (known.contains(QString(read).remove(QLatin1Char('<'))))
        return;
    std::optional<QString> only;
    for (auto it = known.keyBegin(); it != known.keyEnd(); ++it) {
        const QString code = it->leftJustified(SIZE, QLatin1Char('<'), true);
        bool supported = true;
        for (qsizetype i = 0; i < SIZE && supported; ++i) {
            const auto& at = (*line.support)[static_cast<size_t>(begin + i)];
            supported = weight_of(at, code[i]) >= KNOWN_CODE_SHARE * weight_of(at, read[i]);
        }
        if (!supported)
            continue;
        if (only)
            return;
        only = code;
    }
    if (only)
        line.text.replace(begin, SIZE, *only);
}

// The zone's country codes settled (settle_country): the issuer's on the upper line, the holder's
// nationality on the next.
void settle_countries(std::vector<mrz::ZoneLine>& lines) {
    if (lines.size() < 2)
        return;
    settle_country(lines[0], 2);
    settle_country(lines[1], lines.size() == 3 ? 15 : 10);
}

} // namespace

// One strip as the first zone reader saw it, its place down the page, and its decodings as the lines
// of the formats.
struct ZoneStrips::Strip {
    int place = 0;
    size_t reader = 0; // which of the engine's zone readers saw it
    ocr::ZonePosteriors posteriors;
    ocr::ZoneDecoding greedy;
    QString witness; // the page's reading of the line, cleaned into the zone's alphabet
    cv::Mat image;   // the strip as it was read
    std::map<std::tuple<qsizetype, size_t, bool>, ocr::ZoneDecoding> as_line; // (length, line, visa)

    const ocr::ZoneDecoding& decoded(qsizetype length, size_t line, bool visa) {
        auto key = std::make_tuple(length, line, visa);
        auto it = as_line.find(key);
        if (it == as_line.end()) {
            ocr::ZoneDecoding d = ocr::decode_zone_line(posteriors, _zone_shape(length, line, visa));
            add_witness(d, witness);
            it = as_line.emplace(key, std::move(d)).first;
        }
        return it->second;
    }
};

// How well a candidate zone reads: a valid one first, then more checks passed, then the paths that
// lost least to the shapes of their lines (a line of the zone keeps nearly all of its best path; a
// printed line taken for one loses much).
struct ZoneStrips::Candidate {
    MaybeMrz mrz;
    double loss = std::numeric_limits<double>::infinity();
    // What it was read from: its strips, the formats' line length, whether a visa's, its lines.
    std::vector<Strip*> strips;
    qsizetype length = 0;
    bool visa = false;
    std::vector<mrz::ZoneLine> lines;

    bool beats(const Candidate& other) const {
        if (!mrz)
            return false;
        if (!other.mrz)
            return true;
        if (mrz->valid() != other.mrz->valid())
            return mrz->valid();
        if (mrz->score() != other.mrz->score())
            return mrz->score() > other.mrz->score();
        return loss < other.loss;
    }
};

namespace {

using Strip = ZoneStrips::Strip;
using Candidate = ZoneStrips::Candidate;

// `c` with the fields that check digits cover taken, line by line, from the page's own reading of the
// line (its strip's witness) where that reading has the line's length, when that makes a better
// reading: for a line whose checked fields the strip misread (fillers of an optional field read as
// 4) and the page read right. The fields no check digit covers, the names above all, keep the strip's
// reading, shaped as a zone shapes them.
void take_witnessed_fields(Candidate& c, const std::vector<Strip*>& strips, qsizetype length, bool visa) {
    const size_t n = c.lines.size();
    std::vector<std::optional<mrz::ZoneLine>> witnessed(n);
    for (size_t i = 0; i < n; ++i) {
        const mrz::LineLayout& layout = mrz::zone_layout(length, visa && i == 1)[i];
        const QString& witness = strips[i]->witness;
        if (witness.size() != length || layout.names_end > layout.names_begin)
            continue;
        mrz::ZoneLine merged = c.lines[i];
        bool changed = false;
        for (qsizetype k = 0; k < length; ++k) {
            if (!layout.checked[static_cast<size_t>(k)] || merged.text[k] == witness[k])
                continue;
            merged.text[k] = witness[k];
            (*merged.support)[static_cast<size_t>(k)].push_back({witness[k].unicode(), WITNESS_WEIGHT});
            changed = true;
        }
        if (changed)
            witnessed[i] = std::move(merged);
    }
    // Every choice of witnessed lines, the strip's own reading of the others.
    for (unsigned choice = 1; choice < (1u << n); ++choice) {
        Candidate v = c;
        bool any = true;
        for (size_t i = 0; i < n && any; ++i) {
            if (choice >> i & 1) {
                any = witnessed[i].has_value();
                if (any)
                    v.lines[i] = *witnessed[i];
            }
        }
        if (!any)
            continue;
        v.mrz = mrz::parse_zone(v.lines);
        if (v.beats(c))
            c = std::move(v);
    }
}

// The zone read from `strips` (in order, top to bottom) as the lines of the formats of `length`.
Candidate read_window(std::vector<Strip*> strips, qsizetype length) {
    const size_t n = strips.size();
    // Which lower line a two-line zone has depends on its upper line's document code: a visa's ends in
    // optional data without check digits.
    bool visa = false;
    if (n == 2) {
        const ocr::ZoneDecoding& upper = strips[0]->decoded(length, 0, false);
        visa = !upper.empty() && upper.text.startsWith(QLatin1Char('V'));
    }
    Candidate c;
    c.loss = 0;
    for (size_t i = 0; i < n; ++i) {
        const ocr::ZoneDecoding& d = strips[i]->decoded(length, i, visa && i == 1);
        if (d.empty() || pitch_misfit(d) > MISFIT_MAX)
            return {};
        c.loss += strips[i]->greedy.log_prob - d.log_prob;
        c.lines.push_back(zone_line(d));
    }
    if (c.loss > LOSS_MAX * static_cast<double>(length) * static_cast<double>(n))
        return {};
    settle_countries(c.lines);
    c.mrz = mrz::parse_zone(c.lines);
    if (!(c.mrz && c.mrz->valid()))
        take_witnessed_fields(c, strips, length, visa);
    c.strips = std::move(strips);
    c.length = length;
    c.visa = visa;
    return c;
}

// The decoding of `posteriors` as line `line` of the formats of `length` (a visa's lower line when
// `visa`) with `field` spelt exactly from position `begin`; empty where the strip cannot spell it.
ocr::ZoneDecoding spelling(const ocr::ZonePosteriors& posteriors, qsizetype length, size_t line, bool visa,
                           qsizetype begin, const QString& field) {
    const mrz::LineLayout& layout = mrz::zone_layout(length, visa && line == 1)[line];
    ocr::ZoneLineShape shape = shape_of(layout);
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char16_t c = field[i].unicode();
        shape.allowed[static_cast<size_t>(begin + i)] = ocr::zone_mask(std::u16string_view(&c, 1));
    }
    return ocr::decode_zone_line(posteriors, shape);
}

// The same, spelling the line's name field.
ocr::ZoneDecoding spelling_names(const ocr::ZonePosteriors& posteriors, qsizetype length, size_t line,
                                 const QString& field) {
    return spelling(posteriors, length, line, false, mrz::zone_layout(length)[line].names_begin, field);
}

// Whether `print` (the decoding spelling the printed names) is a reading the strip allows beside its
// best one (`best`): the path lost, for each character where the two differ, no more than that character
// being a tenth as likely as the one read, and its characters stand on the line's pitch as evenly. A
// spelling that only fits by sliding characters along the line (a filler of the double one dropped,
// one more added at the end) stands less evenly.
bool allowed(const ocr::ZoneDecoding& print, const ocr::ZoneDecoding& best) {
    if (print.empty() || best.empty())
        return false;
    qsizetype differ = 0;
    for (qsizetype i = 0; i < print.text.size(); ++i)
        differ += print.text[i] != best.text[i];
    return best.log_prob - print.log_prob <= static_cast<double>(differ) * PRINT_ALLOWANCE &&
           pitch_misfit(print) <= pitch_misfit(best) + PRINT_MISFIT;
}

// Where two zone readers each read a valid zone of one format that differ in a field no check digit
// covers (the names, the two country codes, the sex), the field is spelt as both readers' views of
// its line make likelier together: a letter one reader adds or drops where the other does not is
// outvoted by what both saw.
void referee(Candidate& best, const Candidate& other) {
    if (!best.mrz || !other.mrz || !best.mrz->valid() || !other.mrz->valid() || best.length != other.length ||
        best.visa != other.visa || best.lines.size() != other.lines.size())
        return;
    const bool td1 = best.lines.size() == 3;
    const size_t names_line = td1 ? 2 : 0;
    const mrz::LineLayout& names = mrz::zone_layout(best.length)[names_line];
    const struct {
        size_t line;
        qsizetype begin, size;
    } fields[] = {
        {names_line, names.names_begin, names.names_end - names.names_begin},
        {0, 2, 3},                                  // the issuer
        {1, td1 ? 15 : 10, 3},                      // the nationality
        {1, td1 ? qsizetype{7} : qsizetype{20}, 1}, // the sex
    };
    bool changed = false;
    for (const auto& f : fields) {
        Strip* mine = best.strips[f.line];
        Strip* theirs = other.strips[f.line];
        mrz::ZoneLine& line = best.lines[f.line];
        const mrz::ZoneLine& rival_line = other.lines[f.line];
        if (!mine || !theirs || mine->reader == theirs->reader || !line.support || !rival_line.support ||
            line.text.size() < f.begin + f.size || rival_line.text.size() < f.begin + f.size)
            continue;
        const QString field = line.text.mid(f.begin, f.size);
        const QString rival = rival_line.text.mid(f.begin, f.size);
        if (field == rival)
            continue;
        auto together = [&](const QString& spelt) {
            double sum = 0;
            for (const Strip* strip : {mine, theirs}) {
                const ocr::ZoneDecoding d =
                    spelling(strip->posteriors, best.length, f.line, best.visa, f.begin, spelt);
                if (d.empty())
                    return -std::numeric_limits<double>::infinity();
                sum += d.log_prob;
            }
            return sum;
        };
        if (together(rival) <= together(field))
            continue;
        line.text.replace(f.begin, f.size, rival);
        for (qsizetype i = f.begin; i < f.begin + f.size; ++i)
            (*line.support)[static_cast<size_t>(i)] = (*rival_line.support)[static_cast<size_t>(i)];
        changed = true;
    }
    if (changed)
        best.mrz = mrz::parse_zone(best.lines);
}

// The print as a second witness of the name field of `c`: where the printed names (`surname`,
// `given_names`) differ from it, their spelling is taken where the strip allows it; else the strip is
// read again, contrast-equalised, and the spelling taken where that reading allows it.
void witness_print(Candidate& c, const QString& surname, const QString& given_names) {
    // The name field: the lower line of three, else the upper.
    const size_t k = c.strips.size() == 3 ? 2 : 0;
    const mrz::LineLayout& layout = mrz::zone_layout(c.length)[k];
    const QString& line = c.lines[k].text;
    const QString field = line.mid(layout.names_begin, layout.names_end - layout.names_begin);
    const std::vector<QString> printed = mrz::name_fields(surname, given_names, field.size());
    if (printed.empty() || std::find(printed.begin(), printed.end(), field) != printed.end())
        return;

    auto take = [&](const ocr::ZoneDecoding& d) {
        c.lines[k] = zone_line(d);
        c.mrz = mrz::parse_zone(c.lines);
    };
    Strip& strip = *c.strips[k];
    const ocr::ZoneDecoding& read = strip.decoded(c.length, k, false);
    for (const QString& p : printed) {
        const ocr::ZoneDecoding d = spelling_names(strip.posteriors, c.length, k, p);
        if (allowed(d, read))
            return take(d);
    }
    if (strip.image.empty())
        return;
    std::vector<std::vector<ocr::ZonePosteriors>> again = get_ocr()->read_zone({_enhance(strip.image)});
    if (again.empty() || again[0].size() <= strip.reader)
        return;
    const ocr::ZonePosteriors& seen = again[0][strip.reader];
    const ocr::ZoneDecoding reread = ocr::decode_zone_line(seen, _zone_shape(c.length, k));
    for (const QString& p : printed) {
        const ocr::ZoneDecoding d = spelling_names(seen, c.length, k, p);
        if (allowed(d, reread))
            return take(d);
    }
}

} // namespace

ocr::ZoneLineShape _zone_shape(qsizetype length, size_t line, bool visa) {
    const auto& layout = mrz::zone_layout(length, visa);
    return line < layout.size() ? shape_of(layout[line]) : ocr::ZoneLineShape{};
}

double _zone_stretch(double text_width, int height, double length) {
    return std::max(1.0, STEPS / steps_per_char(text_width, STEP_PER_HEIGHT * height, length));
}

namespace {

// A name field with the two-letter spellings of umlauts and the like (Ä as AE) taken back to one
// letter: the print read by OCR often loses the marks that tell MÜLLER (MUELLER in a zone) from MULLER.
QString without_expansions(QString field) {
    for (const char* pair : {"AE", "OE", "UE"})
        field.replace(QLatin1String(pair), QString(QLatin1Char(pair[0])));
    return field;
}

// Surname and given names in one text, their names parted by single fillers, whatever parts them.
QString identifiers(const QString& surname, const QString& given_names) {
    static const QRegularExpression parting(QStringLiteral("[< ]+"));
    QString out = surname.trimmed() + QLatin1Char('|') + given_names.trimmed();
    out.replace(parting, QStringLiteral("<"));
    while (out.endsWith(QLatin1Char('<')))
        out.chop(1);
    return out.replace(QStringLiteral("<|"), QStringLiteral("|"));
}

} // namespace

bool _codes_known(const mrz::MRZResult& zone) {
    const bool td1 = zone.raw_lines.size() == 3;
    if (zone.raw_lines.size() < 2)
        return false;
    const QString& lower = zone.raw_lines[1];
    const qsizetype sex_at = td1 ? 7 : 20;
    const QChar sex = lower.size() > sex_at ? lower[sex_at] : QChar();
    const auto& known = countries::COUNTRIES();
    return known.contains(zone.issuing_country) && known.contains(zone.nationality) &&
           (sex == u'M' || sex == u'F' || sex == u'<');
}

bool _length_in_doubt(const mrz::MRZResult& zone) {
    if (zone.raw_lines.size() != 2 || zone.raw_lines[0].size() != 36 || zone.raw_lines[1].size() != 36)
        return false;
    return zone.raw_lines[0].endsWith(QStringLiteral("<<")) &&
           zone.raw_lines[1].mid(28, 6) == QStringLiteral("<<<<<<");
}

bool _confirmed_by_print(const mrz::MRZResult& zone, const PrintedNames& print) {
    const bool td1 = zone.raw_lines.size() == 3;
    if (zone.raw_lines.size() < 2 || print.surname.isEmpty() || !_codes_known(zone))
        return false;
    const QString field = td1 ? zone.raw_lines[2] : zone.raw_lines[0].mid(5);
    // The identifiers as the reading gives them (digits read for letters already taken back), and as
    // the print spells them, compared without the two-letter spellings.
    const QString read = without_expansions(identifiers(zone.surname, zone.given_names));
    bool spelt = false;
    for (const QString& p : mrz::name_fields(print.surname, print.given_names, field.size())) {
        const qsizetype split = p.indexOf(QStringLiteral("<<"));
        const QString given = split < 0 ? QString() : p.mid(split + 2);
        spelt = spelt || without_expansions(identifiers(split < 0 ? p : p.left(split), given)) == read;
    }
    return field.contains(QStringLiteral("<<")) && spelt;
}

ZoneStrips::ZoneStrips(double text_width, size_t rows) : text_width_(text_width), rows_(rows) {}
ZoneStrips::~ZoneStrips() = default;

bool ZoneStrips::add(const std::vector<Cut>& strips, bool first_reader_only) {
    if (strips.empty())
        return readers_;
    // The longest line the strips may hold: a three-line zone has lines of 30 characters.
    const double longest = rows_ >= 3 ? 30 : 44;
    auto stretched = [](const cv::Mat& strip, double factor) {
        if (factor <= 1.0 || strip.empty())
            return strip;
        cv::Mat wide;
        cv::resize(strip, wide, cv::Size(), factor, 1.0, cv::INTER_CUBIC);
        return wide;
    };

    std::vector<cv::Mat> images;
    std::vector<double> factors;
    for (const Cut& cut : strips) {
        const cv::Mat& image = cut.image;
        factors.push_back(image.empty() ? 1.0 : _zone_stretch(text_width_, image.rows, longest));
        images.push_back(stretched(image, factors.back()));
    }
    auto read_zone = [first_reader_only](const std::vector<cv::Mat>& lines) {
        return first_reader_only ? get_ocr()->read_zone_first(lines) : get_ocr()->read_zone(lines);
    };
    std::vector<std::vector<ocr::ZonePosteriors>> read = read_zone(images);
    if (read.size() != images.size())
        return readers_ = false;
    readers_ = true;

    std::vector<size_t> again;
    std::vector<cv::Mat> wider;
    for (size_t i = 0; i < images.size(); ++i) {
        if (read[i].empty() || read[i][0].steps() == 0 || read[i][0].step_width <= 0)
            continue;
        const double per_char = steps_per_char(text_width_, read[i][0].step_width, longest, factors[i]);
        if (per_char >= STEPS_MIN)
            continue;
        factors[i] *= STEPS / per_char;
        again.push_back(i);
        wider.push_back(stretched(strips[i].image, factors[i]));
    }
    if (!wider.empty()) {
        std::vector<std::vector<ocr::ZonePosteriors>> reread = read_zone(wider);
        for (size_t k = 0; k < again.size() && k < reread.size(); ++k) {
            read[again[k]] = std::move(reread[k]);
            images[again[k]] = wider[k];
        }
    }

    // Each reader's view of each strip, kept by reader and then down the page: the windows of a zone
    // are taken from one reader's strips, and the readers' best zones compete.
    for (size_t i = 0; i < read.size(); ++i) {
        for (size_t r = 0; r < read[i].size(); ++r) {
            if (read[i][r].steps() == 0)
                continue;
            auto s = std::make_unique<Strip>();
            s->place = strips[i].place;
            s->reader = r;
            s->witness = mrz::normalize_line(strips[i].witness);
            s->posteriors = std::move(read[i][r]);
            s->image = images[i];
            s->greedy = ocr::greedy_zone_line(s->posteriors);
            // What the strip shows must look like a zone line of its own, as the rows of a page must.
            if (!mrz::looks_like_mrz(s->greedy.text) && !mrz::_is_mrz_line2(s->greedy.text))
                continue;
            const auto at =
                std::upper_bound(lines_.begin(), lines_.end(), std::make_pair(s->reader, s->place),
                                 [](const auto& key, const auto& line) {
                                     return key < std::make_pair(line->reader, line->place);
                                 });
            lines_.insert(at, std::move(s));
        }
    }
    return true;
}

void ZoneStrips::print_names(const QString& surname, const QString& given_names) {
    surname_ = surname;
    given_names_ = given_names;
}

MaybeMrz ZoneStrips::best() {
    Candidate best;
    std::map<size_t, Candidate> by_reader; // each reader's best zone
    for (size_t size : {size_t{3}, size_t{2}}) {
        for (size_t start = 0; start + size <= lines_.size(); ++start) {
            const size_t reader = lines_[start]->reader;
            if (reader != lines_[start + size - 1]->reader)
                continue;
            std::vector<Strip*> window;
            for (size_t k = start; k < start + size; ++k)
                window.push_back(lines_[k].get());
            for (qsizetype length : mrz::zone_line_lengths(static_cast<qsizetype>(size))) {
                Candidate c = read_window(window, length);
                if (c.beats(by_reader[reader]))
                    by_reader[reader] = c;
                if (c.beats(best))
                    best = std::move(c);
            }
        }
    }
    for (const auto& [reader, other] : by_reader)
        referee(best, other);
    if (best.mrz && !surname_.isEmpty())
        witness_print(best, surname_, given_names_);
    best_ = std::make_unique<Candidate>(best);
    return std::move(best.mrz);
}

MaybeMrz ZoneStrips::names_for(const mrz::MRZResult& text) {
    const qsizetype n = text.raw_lines.size();
    if ((n != 2 && n != 3) || lines_.empty())
        return std::nullopt;
    const size_t k = n == 3 ? 2 : 0;
    const qsizetype length = text.raw_lines[0].size();
    Strip& strip = *lines_.front(); // the most trusted reader's view, lines_ being ordered by reader
    // The codes before the name field spelt as the text read them (known codes, which the text's
    // reading was taken for): a stroke beside the line, a frame's edge read as a letter, then cannot
    // push the names one place along.
    const mrz::LineLayout& layout = mrz::zone_layout(length)[k];
    const QString& line_read = text.raw_lines[static_cast<qsizetype>(k)];
    const ocr::ZoneDecoding read = layout.names_begin > 0 ? spelling(strip.posteriors, length, k, false, 0,
                                                                     line_read.left(layout.names_begin))
                                                          : strip.decoded(length, k, false);
    if (read.empty() || pitch_misfit(read) > MISFIT_MAX)
        return std::nullopt;

    // The text's lines, nothing for the image to repair in them; in the name field, the strip's
    // reading where it does not allow the text's.
    Candidate c;
    c.length = length;
    c.strips.assign(static_cast<size_t>(n), nullptr);
    c.strips[k] = &strip;
    for (const QString& line : text.raw_lines) {
        mrz::ZoneLine z{line, std::vector<std::vector<mrz::CharWeight>>()};
        for (const QChar ch : line)
            z.support->push_back({{ch.unicode(), 1.0f}});
        c.lines.push_back(std::move(z));
    }
    const qsizetype size = layout.names_end - layout.names_begin;
    const QString field = line_read.mid(layout.names_begin, size);
    if (!allowed(spelling_names(strip.posteriors, length, k, field), read)) {
        const mrz::ZoneLine strip_line = zone_line(read);
        mrz::ZoneLine& line = c.lines[k];
        line.text.replace(layout.names_begin, size, read.text.mid(layout.names_begin, size));
        for (qsizetype i = layout.names_begin; i < layout.names_end; ++i)
            (*line.support)[static_cast<size_t>(i)] = (*strip_line.support)[static_cast<size_t>(i)];
    }
    c.mrz = mrz::parse_zone(c.lines);
    if (c.mrz && !surname_.isEmpty())
        witness_print(c, surname_, given_names_);
    return std::move(c.mrz);
}

MaybeMrz ZoneStrips::with_text(const mrz::MRZResult& text) const {
    if (!best_ || !best_->mrz || text.raw_lines.size() != static_cast<qsizetype>(best_->lines.size()))
        return std::nullopt;
    const Candidate& c = *best_;
    std::vector<mrz::ZoneLine> lines;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        const mrz::LineLayout& layout = mrz::zone_layout(c.length, c.visa && i == 1)[i];
        const QString& read = text.raw_lines[static_cast<qsizetype>(i)];
        if (read.size() != c.length)
            return std::nullopt;
        mrz::ZoneLine line = c.lines[i];
        if (layout.names_end > layout.names_begin) {
            // The text's names where the strip allows them (two witnesses then agree), else the strip's.
            const QString field = read.mid(layout.names_begin, layout.names_end - layout.names_begin);
            Strip& strip = *c.strips[i];
            if (allowed(spelling_names(strip.posteriors, c.length, i, field),
                        strip.decoded(c.length, i, c.visa && i == 1)))
                line.text.replace(layout.names_begin, field.size(), field);
        }
        // What check digits cover as the text read it, and passed: nothing for the image to repair.
        for (qsizetype k = 0; k < c.length; ++k) {
            if (!layout.checked[static_cast<size_t>(k)])
                continue;
            line.text[k] = read[k];
            (*line.support)[static_cast<size_t>(k)] = {{read[k].unicode(), 1.0f}};
        }
        lines.push_back(std::move(line));
    }
    return mrz::parse_zone(lines);
}

} // namespace docuvio::scanner
