/*
 * Walks the arguments left to right and gives back either the options or a finished text with an
 * exit code; nothing is printed and nothing exits here. One index drives the walk, and an option
 * that takes values moves it past them, so the loop doesn't meet them again. `looks_like_option`
 * tells values from options, both for the loop and for the options that collect values. The first
 * error ends the walk through `fail`, and the options gathered up to then are dropped.
 */
#include "docuvio/console/options.h"

#include "docuvio/readers/text.h"

#include <QString>

#include <array>
#include <climits>

namespace docuvio::cli {

namespace {

constexpr const char* kProg = "docuvio";
constexpr const char* kDescription = "Lector de documentos de identidad por cámara";

// The values double as indexes into `kLong` when an error names an option, so both must stay in
// the same order.
enum class Opt { help, camera, image, cli, selftest };

struct OptSpec {
    Opt id;
    const char* name;
};

// In help order; -h/--help comes first.
constexpr std::array<OptSpec, 5> kLong = {{
    {Opt::help, "--help"},
    {Opt::camera, "--camera"},
    {Opt::image, "--image"},
    {Opt::cli, "--cli"},
    {Opt::selftest, "--selftest"},
}};

bool is_negative_number(const std::string& s) {
    // "-1" or "-.5": values, not options, since no option of ours looks like a number.
    if (s.size() < 2 || s[0] != '-')
        return false;
    size_t i = 1, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i == s.size())
        return digits > 0;
    if (s[i] != '.')
        return false;
    ++i;
    size_t frac = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++frac;
    // Digits must follow the point, while those before it are optional: "-.5" and "-1.5" pass,
    // "-1." doesn't and so counts as an option.
    return i == s.size() && frac > 0;
}

// A lone "-" and an empty string count as values; "--" counts as an option, so it also ends a list
// of files.
bool looks_like_option(const std::string& s) { return s.size() > 1 && s[0] == '-' && !is_negative_number(s); }

// An integer as people type it: blanks around, a sign, digits of any script, "_" between digits.
std::optional<int> parse_int(const std::string& raw) {
    const std::u32string s = text::to_u32(text::strip(QString::fromUtf8(raw)));
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-'))
        negative = s[i++] == U'-';
    if (i == s.size())
        return std::nullopt;
    long long v = 0;
    bool last_digit = false;
    for (; i < s.size(); ++i) {
        // "1_000" gives 1000. A "_" that comes first, last or after another "_" falls through to
        // the digit test and is refused.
        if (s[i] == U'_' && last_digit && i + 1 < s.size()) {
            last_digit = false;
            continue;
        }
        if (!text::is_digit(s[i]))
            return std::nullopt;
        v = v * 10 + QChar::digitValue(s[i]);
        // Checked at each digit, so `v` can't overflow however long the input is. One above
        // INT_MAX is let through because the sign is applied later: 2147483648 is in range only as
        // -2147483648, which the check after the loop decides.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
        last_digit = true;
    }
    if (!last_digit)
        return std::nullopt;
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN)
        return std::nullopt;
    return static_cast<int>(v);
}

// The line that begins the help and every error.
std::string usage_line() {
    return std::string("uso: ") + kProg +
           " [-h] [--camera CAMERA] [--image IMAGE [IMAGE ...]] [--cli] [--selftest]\n";
}

std::string help_text() {
    return usage_line() + "\n" + kDescription +
           "\n\n"
           "opciones:\n"
           "  -h, --help            mostrar esta ayuda y salir\n"
           "  --camera CAMERA       índice de la cámara (por defecto 0)\n"
           "  --image IMAGE [IMAGE ...]\n"
           "                        analizar uno o varios archivos de imagen y salir\n"
           "  --cli                 modo consola con cámara, sin ventana\n"
           "  --selftest            comprobar la instalación (OCR y modelos) con un documento ficticio "
           "generado\n";
}

ParseOutcome fail(const std::string& message) {
    ParseOutcome r;
    r.exit_code = 2;
    r.err = usage_line() + kProg + ": error: " + message + "\n";
    return r;
}

} // namespace

ParseOutcome parse_args(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Nothing positional is accepted, so whatever follows is left over.
            if (i + 1 < args.size()) {
                std::string rest;
                for (size_t j = i + 1; j < args.size(); ++j)
                    rest += (rest.empty() ? "" : " ") + args[j];
                return fail("argumentos no reconocidos: " + rest);
            }
            break;
        }
        if (!looks_like_option(arg))
            return fail("argumentos no reconocidos: " + arg);

        std::string name = arg;
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0) {
            // Split at the first "=", so the value may hold more of them: "--image=a=b.png" gives
            // "a=b.png".
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
        }

        std::optional<Opt> opt;
        if (name == "-h") {
            opt = Opt::help;
        } else if (name.rfind("--", 0) == 0 && name.size() > 2) {
            // "--ca" fits --camera alone, while "--c" fits --camera and --cli and is refused as
            // ambiguous. An exact name replaces the matches found so far and ends the search, so
            // it can't be ambiguous.
            std::vector<const OptSpec*> matches;
            for (const auto& option : kLong) {
                if (name == option.name) {
                    matches = {&option};
                    break;
                }
                if (std::string(option.name).rfind(name, 0) == 0)
                    matches.push_back(&option);
            }
            if (matches.size() > 1) {
                std::string names;
                for (const auto* m : matches)
                    names += (names.empty() ? "" : ", ") + std::string(m->name);
                return fail("opción ambigua: " + name + " podría ser " + names);
            }
            if (matches.size() == 1)
                opt = matches[0]->id;
        }
        if (!opt)
            return fail("argumentos no reconocidos: " + arg);

        const bool takes_value = *opt == Opt::camera || *opt == Opt::image;
        // The message takes the full name from the table even when a prefix was typed: "--cl=1" is
        // reported as --cli.
        if (!takes_value && inline_value)
            return fail("argumento " + std::string(kLong[static_cast<size_t>(*opt)].name) +
                        ": no admite valor: '" + *inline_value + "'");

        switch (*opt) {
        // Help ends the parse at once with exit code 0: what follows it isn't checked, but an
        // error before it wins.
        case Opt::help: {
            ParseOutcome r;
            r.out = help_text();
            return r;
        }
        case Opt::camera: {
            std::string value;
            // A negative number passes as the value, so "--camera -1" sets -1, and "--camera -.5"
            // gets as far as `parse_int` and is reported as not an integer.
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
                value = args[++i];
            } else {
                return fail("argumento --camera: se esperaba un valor");
            }
            const auto n = parse_int(value);
            if (!n)
                return fail("argumento --camera: valor entero no válido: '" + value + "'");
            o.camera = *n;
            break;
        }
        case Opt::image: {
            std::vector<std::string> files;
            if (inline_value) {
                files.push_back(*inline_value);
            } else {
                // Stops before the next option: "--image a.png b.png --cli" takes two files and
                // leaves --cli to the outer loop.
                while (i + 1 < args.size() && !looks_like_option(args[i + 1]) && args[i + 1] != "--")
                    files.push_back(args[++i]);
            }
            if (files.empty())
                return fail("argumento --image: se esperaba al menos un valor");
            // Each --image adds its files: a script that passes one file per option must not lose all
            // but the last.
            if (!o.image)
                o.image.emplace();
            o.image->insert(o.image->end(), files.begin(), files.end());
            break;
        }
        case Opt::cli:
            o.cli = true;
            break;
        case Opt::selftest:
            o.selftest = true;
            break;
        }
    }
    ParseOutcome r;
    r.options = o;
    return r;
}

} // namespace docuvio::cli
