// How well the program reads: every kind of document it reads, drawn with known truth and shown the
// ways a front desk shows them, read as `--image` reads a file (scan_frame, not live, then the
// reading's fields), and frames without any document that must give nothing. Leads with what a front
// desk would copy wrong: the valid readings with a wrong field of the register (names, number, dates,
// sex, nationality, issuing country, the zone's format), listed by name, the zones printed with a
// wrong check digit that were read valid all the same, and the zone's characters read wrong (the
// reading's zone lines against the printed ones, edit distance). Then the valid rate, these counts
// and each field's match rate by kind and by condition (printed values compared in the readers'
// normal form, blanks kept), the false documents and false outlines on the negatives, and the failing
// samples with what was read.
//
//   bench_accuracy [--filter SUBSTR] [--list] [--save DIR] [--json FILE]
//
// Not a Google Benchmark: one pass over the set, reported as tables. The column "from drawn text"
// is what the readers make of each document's own text (every printed text one box, the zone and
// the payload exact): a field wrong there is wrong before any image is read.
//
// The readings run in a worker process (this program with --worker), so a sample that crashes the
// program is reported as a crash and the rest of the set still runs: a fresh worker goes on from
// the sample after it.
#include "docuvio/engine/fields.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/readers/visual.h"
#include "support/accuracy_set.h"
#include "support/edit_distance.h"
#include "support/process.h"

#include <opencv2/imgcodecs.hpp>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace docuvio;
namespace fx = docuvio::testing;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string filter;
    std::string save_dir;
    std::string json_file;
    bool list = false;
    bool help = false;
    // Worker: read the selected samples from index `from` on, appending one result line each to
    // `results`.
    std::optional<size_t> from;
    std::string results;
};

const char* const USAGE = "usage: bench_accuracy [--filter SUBSTR] [--list] [--save DIR] [--json FILE]\n"
                          "  --filter SUBSTR  only the samples whose name contains SUBSTR\n"
                          "  --list           list the samples (name, kind, condition) and stop\n"
                          "  --save DIR       write each picture read as DIR/<name>.png\n"
                          "  --json FILE      write every sample's result and the run time as JSON\n";

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string from;
        if (a == "--help") {
            o.help = true;
            return o;
        }
        if (a == "--list")
            o.list = true;
        else if (a == "--worker" && next(from) && !from.empty() &&
                 from.find_first_not_of("0123456789") == std::string::npos)
            o.from = std::stoul(from);
        else if (!((a == "--filter" && next(o.filter)) || (a == "--save" && next(o.save_dir)) ||
                   (a == "--json" && next(o.json_file)) || (a == "--results" && next(o.results))))
            return std::nullopt;
    }
    return o;
}

struct FieldOutcome {
    QString key, want, read, from_text;
    bool match = false, text_match = false;
};

// The fields a front desk copies from a valid reading into its register: one of them wrong is worse
// than no reading at all. The zone's format is compared beside them.
const char* const IDENTITY_FIELDS[] = {"surname",     "given_names", "document_number", "birth_date",
                                       "expiry_date", "sex",         "nationality",     "issuing_country"};

struct Outcome {
    const fx::AccuracySample* sample = nullptr;
    bool valid = false, found = false, outline = false;
    double seconds = 0, cpu_seconds = 0; // wall time of the reading, and its process's user + system time
    std::string error;
    std::vector<FieldOutcome> fields;
    QStringList text_lines; // the OCR rows of the reading, for looking into a failure
    QString format;         // of the zone read, "" without one
    QStringList raw_lines;  // the zone's lines as read

    bool complete() const {
        if ((sample->expects_valid() && !valid) || misprint_accepted())
            return false;
        for (const auto& f : fields)
            if (!f.match)
                return false;
        return error.empty();
    }

    // A document printing a zone: what its format is.
    bool has_zone() const { return sample->document && !sample->document->zone.isEmpty(); }

    // The fields of the register read wrong, and the zone's format where it differs. A field the
    // reading leaves empty is not among them: the window lists it as missing, which the desk sees (it
    // counts against the field rates all the same).
    std::vector<FieldOutcome> wrong_identity() const {
        std::vector<FieldOutcome> out;
        for (const auto& f : fields)
            if (!f.match && !f.read.isEmpty() && std::find(std::begin(IDENTITY_FIELDS), std::end(IDENTITY_FIELDS), f.key) !=
                                std::end(IDENTITY_FIELDS))
                out.push_back(f);
        const QString want = QString::fromStdString(sample->kind);
        if (has_zone() && format != want)
            out.push_back({"format", want, format, want, false, true});
        return out;
    }
    bool valid_with_wrong_field() const { return valid && !wrong_identity().empty(); }
    bool misprint_accepted() const { return sample->misprinted && valid; }

    // Characters of the zone: how many it prints, and how many of them the reading's lines get wrong
    // (edit distance line by line; a line not read counts whole).
    int zone_chars() const { return has_zone() ? int(sample->document->zone.join(QString()).size()) : 0; }
    int zone_errors() const {
        if (!has_zone())
            return 0;
        const QStringList& truth = sample->document->zone;
        int errors = 0;
        for (qsizetype i = 0; i < std::max(truth.size(), raw_lines.size()); ++i)
            errors += fx::edit_distance(raw_lines.value(i), truth.value(i));
        return errors;
    }
};

QString shown(const FieldValue* v) {
    if (!v || v->is_null())
        return QString();
    if (v->is_bool())
        return v->as_bool() ? "true" : "false";
    if (v->is_list())
        return v->list().join(", ");
    return v->text();
}

// A character no Latin-script document prints: one of another script (CJK, Kana, Hangul ...), or a
// full-width, half-width or other compatibility form of a plain one ("（", the ideographic space).
bool foreign(QChar c) {
    switch (c.script()) {
    case QChar::Script_Latin:
    case QChar::Script_Common:
    case QChar::Script_Inherited:
        break;
    default:
        return true;
    }
    switch (c.decompositionTag()) {
    case QChar::Wide:
    case QChar::Narrow:
    case QChar::Small:
    case QChar::Square:
    case QChar::Vertical:
        return true;
    default:
        return false;
    }
}

// The characters of the OCR rows that no Latin-script document prints.
QString foreign_characters(const QStringList& lines) {
    QString out;
    for (const QString& l : lines)
        for (QChar c : l)
            if (!c.isSurrogate() && foreign(c))
                out += c;
    return out;
}

// Equal in the readers' normal form (case and accents aside; blanks and "/" count), and not empty.
bool same(const QString& read, const QString& want) {
    const QString r = visual::norm(read);
    return !r.isEmpty() && r == visual::norm(want);
}

// Each field of the truth against the reading's fields (`got`) and against the reading of the
// document's own text.
void compare(Outcome& o, const FieldMap& got) {
    const fx::AccuracySample& s = *o.sample;
    if (!s.document)
        return;
    const FieldMap text = fx::reading_of_text(*s.document).fields();
    for (const auto& [key, want] : s.document->truth) {
        FieldOutcome f{key, want.text(), shown(got.find(key)), shown(text.find(key))};
        f.match = same(f.read, f.want);
        f.text_match = same(f.from_text, f.want);
        o.fields.push_back(f);
    }
}

// User and system time of this process so far, every thread included.
double cpu_time() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

Outcome run(const fx::AccuracySample& s, const cv::Mat& picture) {
    Outcome o;
    o.sample = &s;
    FieldMap got;
    const double cpu0 = cpu_time();
    const auto t0 = Clock::now();
    try {
        const scanner::ScanResultPtr r = scanner::scan_frame(picture, {.live = false});
        o.valid = r->valid();
        o.found = r->found();
        o.outline = r->quad.has_value();
        got = r->fields();
        o.text_lines = r->text_lines;
        if (r->mrz) {
            o.format = r->mrz->format;
            o.raw_lines = r->mrz->raw_lines;
        }
        (void)fields::as_json(*r); // the record --image prints must build as well
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    o.cpu_seconds = cpu_time() - cpu0;
    compare(o, got);
    return o;
}

nlohmann::ordered_json to_json(const Outcome& o) {
    nlohmann::ordered_json r;
    r["name"] = o.sample->name;
    r["kind"] = o.sample->kind;
    r["condition"] = o.sample->condition;
    r["valid"] = o.valid;
    r["found"] = o.found;
    r["outline"] = o.outline;
    r["seconds"] = o.seconds;
    r["cpu_seconds"] = o.cpu_seconds;
    if (!o.error.empty())
        r["error"] = o.error;
    auto& f = r["fields"] = nlohmann::ordered_json::object();
    for (const auto& x : o.fields)
        f[x.key.toStdString()] = {{"want", x.want.toStdString()},
                                  {"read", x.read.toStdString()},
                                  {"match", x.match},
                                  {"from_text", x.from_text.toStdString()},
                                  {"text_match", x.text_match}};
    auto& lines = r["text_lines"] = nlohmann::ordered_json::array();
    for (const auto& l : o.text_lines)
        lines.push_back(l.toStdString());
    r["format"] = o.format.toStdString();
    auto& zone = r["raw_lines"] = nlohmann::ordered_json::array();
    for (const auto& l : o.raw_lines)
        zone.push_back(l.toStdString());
    if (o.sample->misprinted)
        r["misprinted"] = true;
    if (o.has_zone())
        r["zone_errors"] = o.zone_errors();
    if (o.valid_with_wrong_field()) {
        auto& wrong = r["valid_wrong_fields"] = nlohmann::ordered_json::array();
        for (const auto& f : o.wrong_identity())
            wrong.push_back(f.key.toStdString());
    }
    return r;
}

Outcome from_json(const nlohmann::ordered_json& r, const fx::AccuracySample& s) {
    Outcome o;
    o.sample = &s;
    o.valid = r.at("valid");
    o.found = r.at("found");
    o.outline = r.at("outline");
    o.seconds = r.at("seconds");
    o.cpu_seconds = r.at("cpu_seconds");
    o.error = r.value("error", "");
    for (const auto& [key, x] : r.at("fields").items())
        o.fields.push_back({QString::fromStdString(key), QString::fromStdString(x.at("want")),
                            QString::fromStdString(x.at("read")), QString::fromStdString(x.at("from_text")),
                            x.at("match"), x.at("text_match")});
    for (const auto& l : r.at("text_lines"))
        o.text_lines << QString::fromStdString(l);
    o.format = QString::fromStdString(r.at("format"));
    for (const auto& l : r.at("raw_lines"))
        o.raw_lines << QString::fromStdString(l);
    return o;
}

std::string rate(int n, int of) {
    if (of == 0)
        return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d/%d %5.1f%%", n, of, 100.0 * n / of);
    return buf;
}

struct Tally {
    int samples = 0, due = 0, valid = 0, compared = 0, matched = 0, text_matched = 0, complete = 0;
    int found = 0, outlines = 0;
    int valid_due = 0;                   // valid readings where one is due
    int valid_wrong = 0;                 // valid readings with a wrong field of the register
    int misprinted = 0;                  // zones printed with a wrong check digit
    int misprint_valid = 0;              // ... read valid all the same
    int zone_chars = 0, zone_errors = 0; // characters of the zones printed, and read wrong
    int read_chars = 0, read_errors = 0; // the same over the zones a reading found
    double seconds = 0, cpu_seconds = 0;

    void add(const Outcome& o) {
        ++samples;
        seconds += o.seconds;
        cpu_seconds += o.cpu_seconds;
        due += o.sample->expects_valid();
        valid += o.valid;
        valid_due += o.valid && o.sample->expects_valid();
        valid_wrong += o.valid_with_wrong_field();
        misprinted += o.sample->misprinted;
        misprint_valid += o.misprint_accepted();
        found += o.found;
        outlines += o.outline;
        complete += o.complete();
        for (const auto& f : o.fields) {
            ++compared;
            matched += f.match;
            text_matched += f.text_match;
        }
        const int chars = o.zone_chars(), errors = o.zone_errors();
        zone_chars += chars;
        zone_errors += errors;
        if (!o.raw_lines.isEmpty()) {
            read_chars += chars;
            read_errors += errors;
        }
    }
};

// Groups in the order they first appear.
template <class Key> struct Groups {
    std::vector<Key> order;
    std::map<Key, Tally> tally;
    Tally& operator[](const Key& k) {
        if (!tally.count(k))
            order.push_back(k);
        return tally[k];
    }
};

std::string quoted(const QString& s) { return "«" + s.toStdString() + "»"; }

// Each valid reading with a wrong field of the register, by name, with the wrong fields.
void print_valid_with_wrong_field(const std::vector<Outcome>& all) {
    bool any = false;
    for (const auto& o : all) {
        if (!o.valid_with_wrong_field())
            continue;
        if (!any)
            std::printf("\nValid readings with a wrong field\n");
        any = true;
        std::printf("%s\n", o.sample->name.c_str());
        for (const auto& f : o.wrong_identity())
            std::printf("    %s: read %s want %s\n", f.key.toStdString().c_str(), quoted(f.read).c_str(),
                        quoted(f.want).c_str());
    }
}

void print_tables(const std::vector<Outcome>& all, double seconds) {
    Groups<std::string> kinds, conditions, negatives;
    Groups<QString> fields;
    Tally documents;
    for (const auto& o : all) {
        const auto& s = *o.sample;
        if (s.negative()) {
            negatives[s.condition].add(o);
            continue;
        }
        kinds[s.kind].add(o);
        conditions[s.condition].add(o);
        documents.add(o);
        for (const auto& f : o.fields) {
            Tally& t = fields[f.key];
            ++t.compared;
            t.matched += f.match;
            t.text_matched += f.text_match;
        }
    }
    std::printf("\nReading accuracy: %zu samples in %.1f s (%.2f s per sample)\n", all.size(), seconds,
                all.empty() ? 0.0 : seconds / all.size());
    std::printf("(s/read: wall time of a reading; cpu s: user and system time of all its threads)\n");

    // The headline: what a front desk would copy wrong, before how much it reads at all.
    std::printf("\n%-36s %s\n", "valid readings with a wrong field",
                documents.valid ? (std::to_string(documents.valid_wrong) + " of " +
                                   std::to_string(documents.valid) + " valid readings")
                                      .c_str()
                                : "-");
    std::printf("%-36s %d of %d zones\n", "wrong check digit accepted", documents.misprint_valid,
                documents.misprinted);
    std::printf("%-36s %s; in the zones read %s\n", "zone characters read wrong",
                rate(documents.zone_errors, documents.zone_chars).c_str(),
                rate(documents.read_errors, documents.read_chars).c_str());
    std::printf("%-36s %s\n", "valid", rate(documents.valid_due, documents.due).c_str());
    print_valid_with_wrong_field(all);

    auto print_head = [](const char* group) {
        std::printf("\n%-20s %7s  %-16s %-11s %-20s %-18s %-12s %6s %6s\n", group, "samples", "valid",
                    "valid wrong", "zone chars wrong", "fields", "complete", "s/read", "cpu s");
    };
    const char* row = "%-20s %7d  %-16s %-11s %-20s %-18s %-12s %6.2f %6.2f\n";
    auto valid_of = [](const Tally& t) {
        return t.due ? rate(t.valid_due, t.due) : std::to_string(t.valid) + " (none due)";
    };
    auto wrong_of = [](const Tally& t) {
        return t.valid ? std::to_string(t.valid_wrong) + "/" + std::to_string(t.valid) : std::string("-");
    };
    auto print_row = [&](const std::string& name, const Tally& t) {
        std::printf(row, name.c_str(), t.samples, valid_of(t).c_str(), wrong_of(t).c_str(),
                    rate(t.zone_errors, t.zone_chars).c_str(), rate(t.matched, t.compared).c_str(),
                    rate(t.complete, t.samples).c_str(), t.samples ? t.seconds / t.samples : 0.0,
                    t.samples ? t.cpu_seconds / t.samples : 0.0);
    };
    print_head("kind");
    for (const auto& k : kinds.order)
        print_row(k, kinds.tally[k]);
    print_row("all documents", documents);

    print_head("condition");
    for (const auto& c : conditions.order)
        print_row(c, conditions.tally[c]);

    std::printf("\n%-16s %-18s %-18s\n", "field", "matched", "from drawn text");
    for (const auto& k : fields.order) {
        const Tally& t = fields.tally[k];
        std::printf("%-16s %-18s %-18s\n", k.toStdString().c_str(), rate(t.matched, t.compared).c_str(),
                    rate(t.text_matched, t.compared).c_str());
    }

    std::printf("\n%-14s %7s  %-16s %-10s %-14s\n", "negatives", "samples", "false documents", "valid",
                "false outlines");
    Tally neg;
    for (const auto& c : negatives.order) {
        const Tally& t = negatives.tally[c];
        neg.samples += t.samples;
        neg.found += t.found;
        neg.valid += t.valid;
        neg.outlines += t.outlines;
        std::printf("%-14s %7d  %-16d %-10d %-14d\n", c.c_str(), t.samples, t.found, t.valid, t.outlines);
    }
    if (neg.samples)
        std::printf("%-14s %7d  %-16d %-10d %-14d\n", "all negatives", neg.samples, neg.found, neg.valid,
                    neg.outlines);

    int samples = 0;
    QString chars;
    for (const auto& o : all) {
        const QString f = foreign_characters(o.text_lines);
        samples += !f.isEmpty();
        chars += f;
    }
    QString distinct;
    for (QChar c : chars)
        if (!distinct.contains(c) && distinct.size() < 40)
            distinct += c;
    std::printf("\nOCR rows with characters no Latin-script document prints: %d of %zu samples, %lld "
                "characters%s%s\n",
                samples, all.size(), static_cast<long long>(chars.size()), distinct.isEmpty() ? "" : ": ",
                distinct.toStdString().c_str());
}

void print_failures(const std::vector<Outcome>& all) {
    std::printf("\nFailing samples (what was read)\n");
    int n = 0;
    for (const auto& o : all) {
        const auto& s = *o.sample;
        std::vector<std::string> notes;
        if (!o.error.empty())
            notes.push_back("error: " + o.error);
        if (s.negative()) {
            if (o.found)
                notes.push_back(o.valid ? "valid document" : "document found");
            if (o.outline)
                notes.push_back("outline");
        } else if (s.expects_valid() && !o.valid) {
            notes.push_back(o.found ? "zone read, not valid" : "not valid");
        } else if (o.misprint_accepted()) {
            notes.push_back("wrong check digit accepted");
        } else if (!s.expects_valid() && o.valid) {
            notes.push_back("valid without zone or barcode");
        }
        std::vector<std::string> lines;
        for (const auto& f : o.fields)
            if (!f.match) {
                std::string l = f.key.toStdString() + ": read " + quoted(f.read) + " want " + quoted(f.want);
                if (!f.text_match)
                    l += "  [from drawn text " + quoted(f.from_text) + "]";
                lines.push_back(l);
            }
        if (notes.empty() && lines.empty())
            continue;
        // Whether the document was outlined tells which road the reading took.
        if (!s.negative())
            notes.push_back(o.outline ? "outlined" : "no outline");
        ++n;
        std::string head = s.name;
        for (size_t i = 0; i < notes.size(); ++i)
            head += (i ? "; " : ": ") + notes[i];
        std::printf("%s\n", head.c_str());
        for (const auto& l : lines)
            std::printf("    %s\n", l.c_str());
    }
    if (n == 0)
        std::printf("none\n");
}

nlohmann::ordered_json summary(const std::vector<Outcome>& all, double seconds) {
    nlohmann::ordered_json j;
    j["samples"] = all.size();
    j["seconds"] = seconds;
    Tally t;
    for (const auto& o : all)
        if (!o.sample->negative())
            t.add(o);
    j["headline"] = {{"valid_with_wrong_field", t.valid_wrong},
                     {"valid", t.valid_due},
                     {"due", t.due},
                     {"wrong_check_digit_accepted", t.misprint_valid},
                     {"misprinted", t.misprinted},
                     {"zone_chars_wrong", t.zone_errors},
                     {"zone_chars", t.zone_chars}};
    auto& results = j["results"] = nlohmann::ordered_json::array();
    for (const auto& o : all)
        results.push_back(to_json(o));
    return j;
}

std::string file_name(std::string name) {
    for (char& c : name)
        if (c == '/' || c == ' ')
            c = '_';
    return name + ".png";
}

// Worker: reads samples[from...] one after another, appending each result as one line to `results`.
int work(const std::vector<fx::AccuracySample>& samples, size_t from, const Options& opt) {
    scanner::get_ocr(); // the models load once, before the first reading
    std::ofstream out(opt.results, std::ios::app);
    for (size_t i = from; i < samples.size(); ++i) {
        const auto& s = samples[i];
        const cv::Mat picture = s.picture();
        if (!opt.save_dir.empty())
            cv::imwrite((std::filesystem::path(opt.save_dir) / file_name(s.name)).string(), picture);
        out << to_json(run(s, picture)).dump() << std::endl;
    }
    return out ? 0 : 1;
}

// The last line a crashed worker wrote (an assertion, a sanitizer's summary), for the report.
std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Runs workers over the whole selection, a new one after each crash, printing progress as results come.
std::vector<Outcome> coordinate(const std::vector<fx::AccuracySample>& samples, const Options& opt,
                                const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = argv0;
    std::vector<Outcome> outcomes;
    auto report = [&](const Outcome& o) {
        std::fprintf(stderr, "[%zu/%zu] %-44s %s%s %5.2f s %s\n", outcomes.size(), samples.size(),
                     o.sample->name.c_str(),
                     o.valid   ? "valid"
                     : o.found ? "found"
                               : "-",
                     o.outline ? " outline" : "", o.seconds, o.error.c_str());
    };
    for (int worker = 0; outcomes.size() < samples.size(); ++worker) {
        const std::filesystem::path results =
            std::filesystem::temp_directory_path() /
            ("bench_accuracy_" + std::to_string(::getpid()) + "_" + std::to_string(worker) + ".jsonl");
        std::filesystem::remove(results, ec);
        size_t consumed = 0;
        auto take_new_lines = [&] {
            std::ifstream in(results);
            std::string line;
            for (size_t n = 0; std::getline(in, line); ++n) {
                // A line without its line feed is still being written.
                if (n < consumed || in.eof())
                    continue;
                outcomes.push_back(from_json(nlohmann::ordered_json::parse(line), samples[outcomes.size()]));
                report(outcomes.back());
                ++consumed;
            }
        };
        std::vector<std::string> args = {"--worker",  std::to_string(outcomes.size()),
                                         "--results", results.string(),
                                         "--filter",  opt.filter};
        if (!opt.save_dir.empty())
            args.insert(args.end(), {"--save", opt.save_dir});
        fakes::ProcessOptions po;
        po.executable = self;
        po.while_running = [&](int) { take_new_lines(); };
        const fakes::ProcessResult r = fakes::run_program(args, po);
        take_new_lines();
        std::filesystem::remove(results, ec);
        if (outcomes.size() == samples.size())
            break;
        if (consumed == 0 && r.code == 0) {
            std::fprintf(stderr, "the worker read nothing: %s\n", last_line(r.err).c_str());
            break;
        }
        // The worker died on the next sample: a crash of the reading. A new worker goes on after it.
        Outcome o;
        o.sample = &samples[outcomes.size()];
        o.error = "crashed (" +
                  (r.signal ? "signal " + std::to_string(r.signal) : "exit code " + std::to_string(r.code)) +
                  "): " + last_line(r.err);
        compare(o, {});
        outcomes.push_back(o);
        report(o);
    }
    return outcomes;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> opt = parse(argc, argv);
    if (!opt) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (opt->help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    const auto t0 = Clock::now();
    std::vector<fx::AccuracySample> samples;
    for (auto& s : fx::accuracy_samples())
        if (s.name.find(opt->filter) != std::string::npos)
            samples.push_back(std::move(s));
    if (opt->list) {
        for (const auto& s : samples)
            std::printf("%-44s %-14s %s\n", s.name.c_str(), s.kind.c_str(), s.condition.c_str());
        return 0;
    }
    if (!opt->save_dir.empty())
        std::filesystem::create_directories(opt->save_dir);
    if (opt->from)
        return work(samples, *opt->from, *opt);

    const std::vector<Outcome> outcomes = coordinate(samples, *opt, argv[0]);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    print_tables(outcomes, seconds);
    print_failures(outcomes);
    if (!opt->json_file.empty()) {
        std::ofstream out(opt->json_file);
        out << summary(outcomes, seconds).dump(2) << "\n";
        if (!out) {
            std::fprintf(stderr, "could not write %s\n", opt->json_file.c_str());
            return 1;
        }
    }
    return 0;
}
