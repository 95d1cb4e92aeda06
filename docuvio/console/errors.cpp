#include "docuvio/console/errors.h"

#include <opencv2/core.hpp>

#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace docuvio::cli {

namespace {

constexpr const char* NO_MEMORY = "memoria insuficiente";
constexpr const char* NO_THREAD = "no se pudo crear un hilo (recursos del sistema agotados)";

} // namespace

std::optional<std::string> resource_shortage(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return NO_MEMORY;
    if (const auto* cv_error = dynamic_cast<const cv::Exception*>(&e))
        return cv_error->code == cv::Error::StsNoMem ? std::optional<std::string>(NO_MEMORY) : std::nullopt;
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        // std::thread reports a thread it could not start so.
        if (system->code() == std::errc::resource_unavailable_try_again)
            return NO_THREAD;
        if (system->code() == std::errc::not_enough_memory)
            return NO_MEMORY;
        return std::nullopt;
    }
    // oneTBB, OpenCV's thread pool, reports a worker it could not start by the failed call's name.
    if (std::string_view(e.what()).starts_with("pthread_create"))
        return NO_THREAD;
    return std::nullopt;
}

std::string error_report(const std::exception& e) {
    if (const std::optional<std::string> shortage = resource_shortage(e))
        return "Error: " + *shortage;
    // OpenCV's own text carries the source file and line of the check that failed: its message alone.
    if (const auto* cv_error = dynamic_cast<const cv::Exception*>(&e))
        return "Error de OpenCV: " + (cv_error->err.empty() ? std::string(e.what()) : cv_error->err);
    return std::string("Error: ") + e.what();
}

} // namespace docuvio::cli
