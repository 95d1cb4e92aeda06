/*
 * Opens a path only when it names a regular file and hands out its bytes in sequence. The
 * constructor checks the kind, opens the file and notes its size; the first obstacle is stored in
 * problem_ and ends it there. read() delivers nothing once problem_ is set, and the destructor
 * closes whatever was opened, even when the constructor stopped halfway.
 */
#include "docuvio/platform/files.h"

#include <cerrno>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace docuvio::platform {

namespace {

#if !defined(_WIN32)
FileProblem problem_of_errno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileProblem::Missing;
    case EACCES:
    case EPERM:
        return FileProblem::NoPermission;
    case EISDIR:
        return FileProblem::Directory;
    case ENXIO: // a socket, or a device without its driver
        return FileProblem::NotRegular;
    default:
        return FileProblem::Unopenable;
    }
}

FileProblem problem_of_mode(mode_t mode) {
    if (S_ISREG(mode))
        return FileProblem::None;
    if (S_ISDIR(mode))
        return FileProblem::Directory;
    if (S_ISFIFO(mode))
        return FileProblem::Fifo;
    if (S_ISSOCK(mode))
        return FileProblem::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileProblem::Device;
    return FileProblem::NotRegular;
}
#endif

} // namespace

#if defined(_WIN32)

RegularFile::RegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        // A path that is simply absent may come with or without an error code, so both count as
        // Missing; another error means the path could not be examined.
        problem_ =
            ec && ec != std::errc::no_such_file_or_directory ? FileProblem::Unopenable : FileProblem::Missing;
        return;
    }
    if (std::filesystem::is_directory(status)) {
        problem_ = FileProblem::Directory;
        return;
    }
    if (!std::filesystem::is_regular_file(status)) {
        problem_ = FileProblem::NotRegular;
        return;
    }
    file_ = ::_wfopen(path.c_str(), L"rb");
    if (!file_) {
        problem_ = errno == EACCES ? FileProblem::NoPermission : FileProblem::Unopenable;
        return;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A failed size query leaves 0 without setting a problem, so a size of 0 does not prove that
    // the file is empty.
    size_ = ec ? 0 : size;
}

RegularFile::~RegularFile() {
    if (file_)
        std::fclose(file_);
}

std::size_t RegularFile::read(std::span<std::uint8_t> out) {
    if (!file_ || problem_ != FileProblem::None)
        return 0;
    const std::size_t n = std::fread(out.data(), 1, out.size(), file_);
    // A short count is also the normal end of the file; ferror tells the two apart.
    if (n < out.size() && std::ferror(file_))
        problem_ = FileProblem::ReadError;
    return n;
}

#else

RegularFile::RegularFile(const std::filesystem::path& path) {
    // The kind first: opening a FIFO for reading waits for a writer, and opening a device can wait
    // on the device.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        problem_ = problem_of_errno(errno);
        return;
    }
    if ((problem_ = problem_of_mode(st.st_mode)) != FileProblem::None)
        return;
    // Without waiting even so: the path may have been replaced by a FIFO in between.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        problem_ = problem_of_errno(errno);
        return;
    }
    // This second look goes to the open descriptor, so the kind and size belong to the file that
    // will be read, whatever the path names by now. On a refusal fd_ stays open until the
    // destructor, and problem_ keeps read() off it.
    if (::fstat(fd_, &st) != 0) {
        problem_ = problem_of_errno(errno);
        return;
    }
    if ((problem_ = problem_of_mode(st.st_mode)) != FileProblem::None)
        return;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t RegularFile::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // One call may deliver less than asked: with 100 bytes wanted and 60 received, the next asks
    // for 40 at offset 60. An interrupted call (EINTR) is repeated, and bytes gathered before an
    // error still count.
    while (fd_ >= 0 && problem_ == FileProblem::None && done < out.size()) {
        const ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            problem_ = FileProblem::ReadError;
    }
    return done;
}

#endif

} // namespace docuvio::platform
