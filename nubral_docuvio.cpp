// The program's entry: the command line decides the mode, and its result is the exit code.
#include "docuvio/console/cli.h"
#include "docuvio/console/errors.h"
#include "docuvio/console/image_reader.h"
#include "docuvio/desktop/app.h"
#include "docuvio/platform/args.h"
#include "docuvio/platform/console.h"
#include "docuvio/platform/resources.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    // Before any thread starts.
    docuvio::platform::size_process_resources();
    docuvio::platform::bind_missing_std_streams();
    docuvio::platform::install_interrupt_handler();
    docuvio::cli::set_codec_pixel_limit();
    try {
        return docuvio::cli::main(docuvio::platform::program_args(argc, argv), [&](int camera) -> int {
            docuvio::gui::run(camera, argc, argv);
            // The window's workers (loading the OCR engine, opening a camera, scanning) may still
            // run, and end with the process: leave before the static destructors pull the engine
            // and the libraries' state from under them.
            std::fflush(nullptr);
            std::_Exit(0);
        });
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", docuvio::cli::error_report(e).c_str());
        return 1;
    }
}
