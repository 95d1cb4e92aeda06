#include "docuvio/console/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docuvio::cli {
namespace {

// Without a mode option the window runs on the camera asked for; its closing ends the program with 0,
// whatever the runner says.
TEST(Cli, WithoutAModeTheWindowRunsOnTheCameraAndClosingItEndsWithZero) {
    struct Case {
        std::vector<std::string> args;
        int camera;
        int runner_code;
    } cases[] = {
        {{}, 0, 0},
        {{"--camera", "2"}, 2, 0},
        {{"--camera=1"}, 1, 7},
    };
    for (const Case& c : cases) {
        std::vector<int> opened;
        const int code = main(c.args, [&](int camera) {
            opened.push_back(camera);
            return c.runner_code;
        });
        EXPECT_EQ(code, 0) << c.camera;
        EXPECT_EQ(opened, std::vector<int>{c.camera});
    }
}

} // namespace
} // namespace docuvio::cli
