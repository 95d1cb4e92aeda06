/*
 * Runs the console's image batch over files written to a temporary folder, then checks its exit
 * code and what it wrote to standard output and standard error. A fake scan stands in for the real
 * one, so the outcome depends on which files open, on whether a picture is pure white and on
 * errors thrown on purpose. Most checks are tables: each row gets fresh streams and a fresh scan,
 * so counts do not carry over between rows. Files must be written before the batch runs, and
 * special files such as the FIFO and the socket live in the same folder, removed after each test.
 */
#include "docuvio/console/image_mode.h"

#include "support/image_files.h"
#include "support/streams.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <opencv2/core/base.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace docuvio::cli {
namespace {

namespace fs = std::filesystem;
using fakes::on_file;
using fakes::Streams;

// GoogleTest builds a new fixture for each test, so the folder is created and removed around every
// one. The process id in its name keeps test processes running at the same time apart.
class ImageModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("docuvio_image_mode_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `name` may include a subfolder, but that folder must already exist, because opening the
    // stream does not create it. The stream is a temporary, closed at the end of its statement, so
    // the bytes are written out before the path is returned.
    std::string write(const std::string& name, const std::vector<uchar>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }
    std::string write_png(const std::string& name, const cv::Mat& img) {
        std::vector<uchar> bytes;
        cv::imencode(".png", img, bytes);
        return write(name, bytes);
    }
    std::string good_image(const std::string& name) {
        return write_png(name, cv::Mat(40, 60, CV_8UC3, cv::Scalar(10, 200, 30)));
    }

    fs::path dir_;
};

// A scan that reads every image as valid except pure white ones, and remembers what it saw.
struct FakeScan {
    std::vector<cv::Size> seen;
    scanner::ScanResultPtr operator()(const cv::Mat& img) {
        seen.push_back(img.size());
        auto r = std::make_shared<scanner::ScanResult>();
        // `countNonZero` takes a single channel, hence the reshape: a 30 x 30 white picture
        // becomes 2700 samples, none differing from 255, and gets no barcode. One sample of 254
        // would be enough to get one.
        if (cv::countNonZero(img.reshape(1) != 255) > 0) {
            barcodes::BarcodeRecord b{"PDF417", "x",
                                      FieldMap{{"surname", "PEREZ"}, {"nationality", "España"}}};
            r->barcodes.push_back(b);
        }
        // Added to blank pictures too, so the exit code 2 expected for them shows that text
        // without a barcode does not count as success.
        r->text_lines = {QString::fromUtf8("España")};
        return r;
    }
};

TEST_F(ImageModeTest, RecordsPerImageAndExitCodes) {
    const std::string good = good_image("good.png");
    const std::string blank = write_png("blank.png", cv::Mat(30, 30, CV_8UC3, cv::Scalar(255, 255, 255)));
    const std::string text_file = write("notes.txt", {'h', 'o', 'l', 'a'});
    const std::string missing = (dir_ / "missing.png").string();
    // An unreadable file outweighs a picture without a barcode, whatever their order: {blank,
    // text_file} and {text_file, blank} both give 1, not 2. Unreadable files leave no record.
    struct Case {
        std::vector<std::string> paths;
        int code;
        size_t records;
        int unreadable;
    } cases[] = {
        {{good}, 0, 1, 0},
        {{blank}, 2, 1, 0},
        {{good, blank}, 2, 2, 0},
        {{blank, good}, 2, 2, 0},
        {{good, text_file, missing}, 1, 1, 2},
        {{blank, text_file}, 1, 1, 1},
        {{text_file, blank}, 1, 1, 1},
        {{missing, good}, 1, 1, 1},
    };
    for (const auto& c : cases) {
        Streams io;
        FakeScan scan;
        // `std::ref` makes the calls land in this `scan`; a copy would keep its own `seen` and
        // leave this one empty.
        const int code = run_image_mode(c.paths, std::ref(scan), io.out, io.err);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(scan.seen.size(), c.records);
        const std::string o = on_file(io.out), e = on_file(io.err);
        size_t records = 0;
        // A record is counted by its closing brace alone at the start of a line, so an indented
        // brace of a nested object does not match.
        for (size_t p = o.find("\n}\n"); p != std::string::npos; p = o.find("\n}\n", p + 1))
            ++records;
        EXPECT_EQ(records, c.records);
        int unreadable = 0;
        for (size_t p = e.find("No se pudo leer "); p != std::string::npos;
             p = e.find("No se pudo leer ", p + 1))
            ++unreadable;
        EXPECT_EQ(unreadable, c.unreadable) << e;
    }
}

TEST_F(ImageModeTest, NonAsciiPathOpensAndTextPrintsUnescaped) {
    fs::create_directories(dir_ / "carpeta ñá");
    const std::string p = good_image("carpeta ñá/España.png");
    Streams io;
    FakeScan scan;
    EXPECT_EQ(run_image_mode({p}, std::ref(scan), io.out, io.err), 0);
    EXPECT_NE(on_file(io.out).find("\"España\""), std::string::npos) << on_file(io.out);
    EXPECT_EQ(on_file(io.err), "");
}

// What `read_image_file` says of `path` when read by a user who is not its owner: root reads any file,
// so as root the file is read by a child process that has given up root.
std::string problem_for_another_user(const std::string& path) {
    // Without root the permission bits already bind this process, so no child is needed.
    if (::geteuid() != 0)
        return read_image_file(path).problem;
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe";
    const pid_t child = ::fork();
    // The child leaves through `_exit`, so it runs neither the rest of the tests nor the exit
    // handlers and stream buffers inherited from the parent.
    if (child == 0) {
        ::close(fds[0]);
        const uid_t nobody = 65534;
        std::string problem = "setuid";
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. If either call fails, "setuid" is sent back and the caller's comparison shows it.
        if (::setgid(nobody) == 0 && ::setuid(nobody) == 0)
            problem = read_image_file(path).problem;
        [[maybe_unused]] const ssize_t n = ::write(fds[1], problem.data(), problem.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string problem;
    char buf[256];
    // `read` returns 0 once every write end is closed, which is why the parent closes its own copy
    // before this loop; otherwise it would wait for good.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        problem.append(buf, size_t(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return problem;
}

TEST_F(ImageModeTest, EveryFileNamedIsAnsweredWithWhyAndTheBatchGoesOn) {
    std::vector<uchar> jpeg;
    cv::Mat noise(64, 64, CV_8UC3);
    cv::randu(noise, 0, 255);
    cv::imencode(".jpg", noise, jpeg);
    std::vector<uchar> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);

    std::vector<uchar> png;
    cv::imencode(".png", noise, png);
    std::vector<uchar> corrupt = png;
    // Starting at 60 leaves the 8-byte signature and the 25-byte header chunk whole, and stopping
    // 20 bytes early spares the 12-byte end chunk. The file is still recognised as a PNG and fails
    // later, in its data.
    for (size_t i = 60; i < corrupt.size() - 20; i += 7)
        corrupt[i] ^= 0x5a; // inside the image data: the chunk checksums no longer hold

    // A valid PNG of 20000 x 20000 pixels: 1.2 MB that would decode into 1.2 GB.
    const std::vector<uchar> bomb = testing::black_png(20000, 20000);
    std::vector<uchar> random(5000);
    // A fixed seed gives the same bytes on every run, so they cannot form a known signature by
    // chance on one run and not another.
    std::mt19937 rng(7);
    for (auto& b : random)
        b = static_cast<uchar>(rng());

    const std::string loop = (dir_ / "loop.png").string();
    // The link points at itself, so resolving it fails although the name exists; hence "no se
    // puede abrir" and not "no existe".
    fs::create_symlink(dir_ / "loop.png", loop);
    // A FIFO without a writer: opening it for reading would wait for one for good.
    const std::string fifo = (dir_ / "fifo.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = (dir_ / "socket.jpg").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::string damaged = "imagen dañada o incompleta; se lee la parte que se pudo decodificar";
    struct Case {
        const char* name;
        std::string path;
        std::string said; // the line on standard error after "No se pudo leer <path>: ", or the warning
        bool readable;
    } cases[] = {
        {"missing", (dir_ / "no-existe.png").string(), "no existe", false},
        {"missing folder", (dir_ / "nada" / "foto.png").string(), "no existe", false},
        {"folder", dir_.string(), "es una carpeta", false},
        {"fifo without a writer", fifo, "es una tubería (FIFO), no un archivo", false},
        {"socket", socket_path, "es un socket, no un archivo", false},
        {"device", "/dev/null", "es un dispositivo, no un archivo", false},
        {"endless device", "/dev/zero", "es un dispositivo, no un archivo", false},
        {"symlink loop", loop, "no se puede abrir", false},
        {"zero bytes", write("zero.png", {}), "está vacío", false},
        {"text", write("notes.txt", {'h', 'o', 'l', 'a', '\n'}), "no es una imagen reconocida", false},
        {"random bytes", write("r.bin", random), "no es una imagen reconocida", false},
        {"corrupt png", write("c.png", corrupt), "imagen dañada o incompleta", false},
        {"bomb", write("bomb.png", bomb), "imagen demasiado grande: 20000x20000", false},
        // Decoders fill in what is missing: read, with a warning.
        {"truncated jpeg", write("t.jpg", truncated), damaged, true},
        {"1x1", write_png("one.png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3))), "", true},
    };
    const std::string good = good_image("good.png");
    for (const auto& c : cases) {
        Streams io;
        FakeScan scan;
        // The good file comes second, so its scan shows that the batch went on after the first.
        const int code = run_image_mode({c.path, good}, std::ref(scan), io.out, io.err);
        if (c.readable) {
            // The whole stream is compared, so a repeated message, or anything said of the good
            // file, would fail too. A warning leaves the exit code at 0.
            EXPECT_EQ(on_file(io.err), c.said.empty() ? "" : "Aviso: " + c.path + ": " + c.said + "\n")
                << c.name;
            EXPECT_EQ(scan.seen.size(), 2u) << c.name;
            EXPECT_EQ(code, 0) << c.name;
        } else {
            EXPECT_EQ(on_file(io.err), "No se pudo leer " + c.path + ": " + c.said + "\n") << c.name;
            EXPECT_EQ(code, 1) << c.name;
            EXPECT_EQ(scan.seen.size(), 1u) << c.name; // the good file is still read
        }
    }
    ::close(sock);

    const std::string locked = good_image("locked.png");
    // This replaces all the permissions, leaving 0200: nobody has the read bit, not even the
    // owner.
    fs::permissions(locked, fs::perms::owner_write);
    EXPECT_EQ(problem_for_another_user(locked), "sin permiso de lectura");
}

// Running out of memory or threads while a file is scanned is that file's error; any other error ends
// the batch, as before.
TEST_F(ImageModeTest, AScanThatRunsOutOfMemoryOrThreadsFailsItsFileOnly) {
    const std::string a = good_image("a.png"), b = good_image("b.png");
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* said; // nullptr: the error leaves run_image_mode
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, "memoria insuficiente"},
        {"OpenCV's allocation", [] { CV_Error(cv::Error::StsNoMem, "Failed to allocate 1 bytes"); },
         "memoria insuficiente"},
        {"a thread that does not start",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         "no se pudo crear un hilo (recursos del sistema agotados)"},
        {"another error", [] { throw std::runtime_error("No se puede cargar el modelo del OCR"); }, nullptr},
    };
    for (const auto& c : cases) {
        Streams io;
        int scans = 0;
        const ScanFn scan = [&](const cv::Mat& img) {
            // The first call, for `a`, fails and the second, for `b`, succeeds. The counter is
            // captured by reference, so copies of the callable share it.
            if (scans++ == 0)
                c.fail();
            return FakeScan()(img);
        };
        // `std::system_error` is itself a `std::runtime_error`, yet the thread row must stay with
        // its file while this plain one leaves the batch, so a handler for the base type alone
        // could not tell them apart.
        if (!c.said) {
            EXPECT_THROW(run_image_mode({a, b}, scan, io.out, io.err), std::runtime_error) << c.name;
            continue;
        }
        EXPECT_EQ(run_image_mode({a, b}, scan, io.out, io.err), 1) << c.name;
        EXPECT_EQ(on_file(io.err), "No se pudo analizar " + a + ": " + c.said + "\n") << c.name;
        // Two calls mean that `a` was not tried again and that `b` was still scanned.
        EXPECT_EQ(scans, 2) << c.name;
        EXPECT_NE(on_file(io.out).find("\n}\n"), std::string::npos) << c.name; // b's record
    }
}

} // namespace
} // namespace docuvio::cli
