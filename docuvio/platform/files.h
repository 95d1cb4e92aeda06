#pragma once
// Files named by the user, opened for reading without ever waiting on them: only a regular file is
// opened (a FIFO without a writer would block the open for good, a device may never end), and what
// stands in the way is told apart so that the user can be told why.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace docuvio::platform {

// Why a file cannot be read, as far as the system tells.
enum class FileProblem {
    None,
    Missing,      // no such file (or a folder on its path is none)
    NoPermission, // the file, or a folder on its path, may not be read
    Directory,
    Fifo,
    Socket,
    Device,
    NotRegular, // anything else that is no regular file
    Unopenable, // the system would not open it for another reason (a link loop, a name too long)
    ReadError,  // reading it failed (an I/O error)
};

// A regular file open for reading; closed when it goes.
class RegularFile {
public:
    // Opens `path` (links followed) when it names a regular file; otherwise `problem` says why not.
    // Never blocks: a FIFO, a socket or a device is refused from its kind, before anything is read.
    explicit RegularFile(const std::filesystem::path& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    FileProblem problem() const { return problem_; }
    // The file's size in bytes when it was opened.
    std::uint64_t size() const { return size_; }
    // Reads into `out` from where the last read ended, until it is full or the file ends: the count of
    // bytes read. Sets `problem` to ReadError when reading fails, and then reads nothing more.
    std::size_t read(std::span<std::uint8_t> out);

private:
    FileProblem problem_ = FileProblem::None;
    std::uint64_t size_ = 0;
#if defined(_WIN32)
    std::FILE* file_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace docuvio::platform
