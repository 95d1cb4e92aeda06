/*
 * Checks the conversion of file names from UTF-16 to UTF-8 and, off Windows, how argc and argv
 * become a list of strings without the program name.
 */
#include "docuvio/platform/args.h"
#include "docuvio/platform/args_detail.h"

#include <gtest/gtest.h>

#include <string>

namespace docuvio::platform {
namespace {

TEST(Utf8FromUtf16, FileNamesOfAnyScript) {
    struct Case {
        const char* name;
        std::u16string in;
        std::string out;
    };
    // Each surrogate without a partner becomes one U+FFFD, and the unit after it is still read
    // afresh: in D83D D83D DE00 the first is replaced, while the other two pair up as U+1F600.
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"doc.png", "doc.png"},
        {"Latin-1 letter", u"España.jpg", "España.jpg"},
        {"two and three bytes", u"Ñandú/файл.png€", "Ñandú/файл.png€"},
        {"outside the basic plane", u"pasaporte 😀.png", "pasaporte \xF0\x9F\x98\x80.png"},
        {"highest code point", std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {"high surrogate alone", std::u16string{u'a', 0xD83D, u'b'}, "a\uFFFDb"},
        {"high surrogate at the end", std::u16string{u'a', 0xD83D}, "a\uFFFD"},
        {"low surrogate alone", std::u16string{0xDE00, u'.'}, "\uFFFD."},
        {"pair in the wrong order", std::u16string{0xDE00, 0xD83D}, "\uFFFD\uFFFD"},
        {"two high surrogates, then a low one", std::u16string{0xD83D, 0xD83D, 0xDE00}, "\uFFFD\U0001F600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_from_utf16(c.in), c.out) << c.name;
}

#ifndef _WIN32
// Off Windows the bytes are the file name: they pass untouched, valid UTF-8 or not.
TEST(ProgramArgs, TheArgumentsAfterTheProgramNameAsGiven) {
    std::string raw[] = {"docuvio", "--image", "pasaporte-\xF1.jpg", ""};
    // argc alone bounds the result: 4 gives three strings, the empty one included, while 1 and 0
    // give none although argv holds more. The strings in raw own the bytes and must outlive argv.
    char* argv[] = {raw[0].data(), raw[1].data(), raw[2].data(), raw[3].data(), nullptr};
    EXPECT_EQ(program_args(4, argv), (std::vector<std::string>{"--image", "pasaporte-\xF1.jpg", ""}));
    EXPECT_TRUE(program_args(1, argv).empty());
    EXPECT_TRUE(program_args(0, argv).empty());
}
#endif

} // namespace
} // namespace docuvio::platform
