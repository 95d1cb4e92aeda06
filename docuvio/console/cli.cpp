/*
 * Turns the command line into one run: the parsed options pick the self-test, a single image, the
 * console loop or, failing those, the desktop runner the caller passes in.
 */
#include "docuvio/console/cli.h"

#include "docuvio/console/console_loop.h"
#include "docuvio/console/image_mode.h"
#include "docuvio/console/options.h"
#include "docuvio/console/selftest.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/platform/console.h"

#include <cstdio>
#include <string>
#include <vector>

namespace docuvio::cli {

const char kVersion[] = DOCUVIO_VERSION;

int main(const std::vector<std::string>& args, const DesktopRunner& run_desktop) {
    const ParseOutcome parsed = parse_args(args);
    // Without options the run ends here, with the parser's own text and exit code.
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        std::fflush(stdout);
        return parsed.exit_code;
    }
    platform::use_utf8_stdout();
    const Options& o = *parsed.options;

    // The order of these tests ranks the modes: selftest wins over image, and image over cli.
    if (o.selftest)
        return _selftest([](const cv::Mat& img) { return scanner::scan_image(img, {.want_face = false}); },
                         stdout);
    if (o.image)
        return run_image_mode(
            *o.image, [](const cv::Mat& img) { return scanner::scan_frame(img, {.live = false}); }, stdout,
            stderr);
    if (o.cli)
        return _console_loop(o.camera);
    // Unlike the modes above, the runner supplies no exit code: its return always means 0.
    run_desktop(o.camera);
    return 0;
}

} // namespace docuvio::cli
