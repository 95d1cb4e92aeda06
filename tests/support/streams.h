#pragma once
// Files standing in for standard output and standard error, read back without flushing, so a test
// sees exactly what a mode pushed out.
#include <cstdio>
#include <string>

#include <unistd.h>

namespace docuvio::fakes {

// What a stream's file holds, without flushing the stream: the text that was pushed out.
inline std::string on_file(std::FILE* f) {
    std::string s;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(::fileno(f), buf, sizeof buf, at)) > 0; at += n)
        s.append(buf, size_t(n));
    return s;
}

struct Streams {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Streams() = default;
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;
    ~Streams() {
        std::fclose(out);
        std::fclose(err);
    }
};

} // namespace docuvio::fakes
