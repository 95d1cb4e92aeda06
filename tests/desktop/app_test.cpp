// Starting the desktop program where it cannot show its window.
#include "docuvio/desktop/app.h"
#include "docuvio/desktop/gui_detail.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace docuvio::gui {
namespace {

TEST(DisplayMissing, OnlyWithoutAnyDisplayAndWithoutAChosenPlatform) {
    struct Case {
        std::map<std::string, std::string> env;
        bool missing;
    };
    const Case cases[] = {
        {{}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
        {{{"QT_QPA_PLATFORM", ""}}, true},
        {{{"DISPLAY", ":0"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}}, false}, // the user's choice: Qt itself tells whether it starts
    };
    for (const Case& c : cases) {
        const auto env = [&](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        std::string shown;
        for (const auto& [k, v] : c.env)
            shown += k + "=" + v + " ";
        EXPECT_EQ(_display_missing(env), c.missing) << shown;
    }
}

// The program ends at once with a Spanish line and code 1, whether the environment names no display
// at all or names one that does not answer, instead of Qt's abort (code 134).
TEST(DesktopStartUp, WithoutADisplayEndsWithASpanishLineAndCodeOne) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> set;
    };
    const Case cases[] = {
        {"no display", {}},
        {"a display that does not answer", {{"DISPLAY", ":nadie"}}},
        {"a platform chosen that cannot start", {{"QT_QPA_PLATFORM", "xcb"}}},
    };
    for (const Case& c : cases) {
        fakes::ProcessOptions o;
        o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        o.set_env = c.set;
        o.limit_seconds = 60;
        const auto r = fakes::run_program({"--camera", "9"}, o);
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.code, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // Qt's own warnings may come first and name the cause; the program's line is the last.
        const std::string line = std::string(NO_DISPLAY) + "\n";
        ASSERT_GE(r.err.size(), line.size()) << c.name;
        EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << c.name << "\n" << r.err;
    }
}

} // namespace
} // namespace docuvio::gui
