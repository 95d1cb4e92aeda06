// The program's entry: the command line decides the mode, and its result is the exit code.
#include "docuvio/console/cli.h"
#include "docuvio/console/image_reader.h"
#include "docuvio/desktop/app.h"
#include "docuvio/platform/args.h"
#include "docuvio/platform/console.h"

#include <cstdio>
#include <exception>
#include <typeinfo>

#include <cstdlib>
#include <memory>
#include <string>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace {

// The kind of an error as a person reads it: its demangled type name.
std::string kind_of(const std::exception& e) {
    const char* raw = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? name.get() : raw;
#else
    return raw;
#endif
}

} // namespace

int main(int argc, char** argv) {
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
        std::fprintf(stderr, "%s: %s\n", kind_of(e).c_str(), e.what());
        return 1;
    }
}
