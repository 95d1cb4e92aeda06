/*
 * Feeds argument lists straight to parse_args and checks the three ways a parse can end: filled
 * options, a usage error with code 2, or the help text with code 0. No process is started, so the
 * texts are read from the result's out and err strings, and the exit code from the result itself.
 * Each test walks a table of cases, so a new rule of the command line usually needs just one more
 * row.
 */
#include "docuvio/console/options.h"

#include <gtest/gtest.h>

namespace docuvio::cli {
namespace {

using Args = std::vector<std::string>;

// Each row states all four fields, so a row about one option also checks that the others keep
// their defaults: camera 0, no image list, both flags false.
TEST(Options, DefaultsAndValues) {
    struct Case {
        Args args;
        int camera;
        // No value means --image was not given. Repeated uses join in order and duplicates stay:
        // a.png, then b.png and a.png after --cli, gives three entries.
        std::optional<std::vector<std::string>> image;
        bool cli, selftest;
    } cases[] = {
        {{}, 0, std::nullopt, false, false},
        {{"--camera", "2"}, 2, std::nullopt, false, false},
        {{"--camera=3", "--cli"}, 3, std::nullopt, true, false},
        {{"--cam", "1"}, 1, std::nullopt, false, false}, // unique prefix
        {{"--self"}, 0, std::nullopt, false, true},
        {{"--camera", "-1"}, -1, std::nullopt, false, false}, // a negative number is a value
        {{"--camera", " 4 "}, 4, std::nullopt, false, false},
        {{"--camera", "\xd9\xa3"}, 3, std::nullopt, false, false},           // Arabic-Indic three
        {{"--camera", "1", "--camera", "5"}, 5, std::nullopt, false, false}, // the last one wins
        {{"--image", "a.png", "b.jpg", "--cli"}, 0, Args{"a.png", "b.jpg"}, true, false},
        {{"--image", "a.png", "--image", "c.png"}, 0, Args{"a.png", "c.png"}, false, false}, // each adds
        {{"--image=a.png", "--cli", "--image", "b.png", "a.png"},
         0,
         Args{"a.png", "b.png", "a.png"},
         true,
         false},
        {{"--image=x y.png"}, 0, Args{"x y.png"}, false, false},
        {{"--im", "ñ.png", "--selftest"}, 0, Args{"ñ.png"}, false, true},
    };
    for (const auto& c : cases) {
        const auto r = parse_args(c.args);
        // Stops here on a failed parse, because the checks below dereference the optional.
        ASSERT_TRUE(r.options.has_value()) << r.err;
        EXPECT_EQ(r.options->camera, c.camera);
        EXPECT_EQ(r.options->image, c.image);
        EXPECT_EQ(r.options->cli, c.cli);
        EXPECT_EQ(r.options->selftest, c.selftest);
    }
}

// A token that names an option is not taken as a value, so --camera --cli lacks one, although -1
// is accepted above. A prefix must fit a single option: --c fits both --camera and --cli, while
// --cam fits one.
TEST(Options, ErrorsGiveUsageOnStandardErrorAndCodeTwo) {
    struct Case {
        Args args;
        const char* message_part;
    } cases[] = {
        {{"--camera", "x"}, "valor entero no válido: 'x'"},
        {{"--camera", "1.5"}, "valor entero no válido"},
        {{"--camera"}, "--camera: se esperaba un valor"},
        {{"--camera", "--cli"}, "--camera: se esperaba un valor"},
        {{"--image"}, "--image: se esperaba al menos un valor"},
        {{"--image", "--cli"}, "--image: se esperaba al menos un valor"},
        {{"--c"}, "opción ambigua: --c podría ser --camera, --cli"},
        {{"--bogus"}, "argumentos no reconocidos: --bogus"},
        {{"foto.png"}, "argumentos no reconocidos: foto.png"},
        {{"--cli=1"}, "no admite valor"},
        {{"-x"}, "argumentos no reconocidos: -x"},
    };
    for (const auto& c : cases) {
        const auto r = parse_args(c.args);
        EXPECT_FALSE(r.options.has_value());
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.out.empty());
        // Searching backwards from position 0 can match only at the start, so the usage must come
        // first; the specific message may stand anywhere.
        EXPECT_EQ(r.err.rfind("uso: docuvio [-h]", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    }
}

TEST(Options, HelpOnStandardOutputWithCodeZero) {
    // In the last row help wins over the bad camera value after it, which by itself would end with
    // code 2.
    for (const Args& args :
         {Args{"-h"}, Args{"--help"}, Args{"--he"}, Args{"--cli", "-h", "--camera", "x"}}) {
        const auto r = parse_args(args);
        EXPECT_FALSE(r.options.has_value());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.err.empty());
        EXPECT_NE(r.out.find("Lector de documentos de identidad por cámara"), std::string::npos);
        EXPECT_NE(r.out.find("índice de la cámara (por defecto 0)"), std::string::npos);
        EXPECT_NE(r.out.find("analizar uno o varios archivos de imagen y salir"), std::string::npos);
        EXPECT_NE(r.out.find("modo consola con cámara, sin ventana"), std::string::npos);
        EXPECT_NE(r.out.find("comprobar la instalación (OCR y modelos) con un documento ficticio generado"),
                  std::string::npos);
    }
}

} // namespace
} // namespace docuvio::cli
