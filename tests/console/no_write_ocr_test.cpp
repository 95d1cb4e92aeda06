// The program stores nothing. Each mode runs as its own process with HOME, TMPDIR, the XDG folders and
// the working directory pointed at empty folders, under strace: afterwards those folders must still be
// empty, and the trace must hold no file created, opened for writing, renamed, linked or removed
// anywhere (devices and kernel interfaces aside).
#include "support/card.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace docuvio::console {
namespace {

namespace fs = std::filesystem;

// System calls that change the file system, and execve, whose trace tells the program's own pid.
constexpr const char* kTracedCalls = "execve,open,openat,openat2,creat,mkdir,mkdirat,rmdir,unlink,unlinkat,"
                                     "rename,renameat,renameat2,link,linkat,symlink,symlinkat,truncate,"
                                     "mknod,mknodat,chmod,fchmodat,utime,utimes,utimensat";

// The variables that tell a program where to keep its files, and the empty folder each points at.
constexpr std::pair<const char*, const char*> kWatched[] = {
    {"HOME", "home"},
    {"TMPDIR", "tmp"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_STATE_HOME", "state"},
    {"XDG_RUNTIME_DIR", "runtime"},
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string which(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return fs::path(dir) / name;
    return {};
}

// The calls of one strace log that changed the file system. A call that failed changed nothing;
// an open counts when it asked to write, create or truncate.
std::vector<std::string> writes_in(const std::string& log) {
    static const QRegularExpression call(QStringLiteral(R"(^(\w+)\((.*)\)\s+= (-?\d+))"));
    static const QRegularExpression path(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression write_flags(
        QStringLiteral("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND|O_TMPFILE"));
    std::vector<std::string> out;
    for (const QString& line : QString::fromUtf8(log).split(u'\n')) {
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch() || m.captured(3).startsWith(u'-') || m.captured(1) == u"execve")
            continue;
        const QString name = m.captured(1), args = m.captured(2);
        const bool opens = name == u"open" || name == u"openat" || name == u"openat2";
        if (opens && !write_flags.match(args).hasMatch())
            continue;
        const QString target = path.match(args).captured(1);
        // Devices (the null device, terminals, cameras) and kernel interfaces store nothing. The
        // ThreadSanitizer runtime of a tsan build maps a scratch file of its own, removed at once.
        if (target.startsWith(u"/dev/") || target.startsWith(u"/proc/") || target.startsWith(u"/sys/") ||
            target.section(u'/', -1).startsWith(u"tsan.rodata."))
            continue;
        out.push_back(line.toStdString());
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += "\n  " + l;
    return s;
}

struct Outcome {
    fakes::ProcessResult result;
    std::vector<std::string> writes;    // calls of the trace that changed the file system
    std::vector<std::string> leftovers; // what the watched folders hold afterwards
};

// Empty folders for one run, and the run under strace. The sandbox lies in the test's own temporary
// folder and goes away afterwards; the program is told only of its watched folders.
class Sandbox {
public:
    Sandbox() {
        std::string tmpl = (fs::temp_directory_path() / "docuvio_no_write_XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            root_ = tmpl;
        for (const auto& [variable, folder] : kWatched)
            fs::create_directories(root_ / folder);
        for (const char* folder : {"work", "input", "trace"})
            fs::create_directories(root_ / folder);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const fs::path& root() const { return root_; }

    // A file for the program to read, outside the watched folders.
    fs::path input(const std::string& name, const std::vector<uchar>& bytes) const {
        const fs::path p = root_ / "input" / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }

    // Runs `program` with `args` under strace until it ends, or, when `ready` is given, until `ready`
    // holds for the program's trace so far, and then sends it a Ctrl+C.
    Outcome run(const fs::path& program, const std::vector<std::string>& args, int limit_seconds,
                const std::function<bool(const std::string&)>& ready = {}) const {
        const std::string strace = which("strace");
        if (strace.empty()) {
            ADD_FAILURE() << "strace is missing: tools/deps.sh installs it";
            return {};
        }
        std::vector<std::string> argv = {"-f",
                                         "-ff",
                                         "--seccomp-bpf",
                                         "-qq",
                                         "-s",
                                         "4096",
                                         "-e",
                                         std::string("trace=") + kTracedCalls,
                                         "-e",
                                         "signal=none",
                                         "-o",
                                         (root_ / "trace" / "t").string(),
                                         program.string()};
        argv.insert(argv.end(), args.begin(), args.end());

        fakes::ProcessOptions options;
        options.executable = strace;
        options.cwd = root_ / "work";
        options.limit_seconds = limit_seconds;
        options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "TMP", "TEMP", "XDG_SESSION_TYPE"};
        options.set_env["QT_QPA_PLATFORM"] = "offscreen";
        // LeakSanitizer cannot run under a tracer; the other whole-process tests look for leaks.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.set_env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
        for (const auto& [variable, folder] : kWatched)
            options.set_env[variable] = (root_ / folder).string();
        bool interrupted = false;
        if (ready)
            options.while_running = [&](int) {
                if (interrupted)
                    return;
                const auto [pid, log] = program_trace(program);
                if (pid > 0 && ready(log))
                    interrupted = ::kill(pid, SIGINT) == 0;
            };

        Outcome o;
        o.result = fakes::run_program(argv, options);
        EXPECT_FALSE(o.result.timed_out) << "still running after " << limit_seconds << " s";
        for (const auto& entry : fs::directory_iterator(root_ / "trace"))
            for (std::string& w : writes_in(read_file(entry.path())))
                o.writes.push_back(std::move(w));
        for (const auto& [variable, folder] : kWatched)
            for (const auto& entry : fs::recursive_directory_iterator(root_ / folder))
                o.leftovers.push_back(entry.path().string());
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "work"))
            o.leftovers.push_back(entry.path().string());
        return o;
    }

private:
    // The pid of the program (the process whose trace begins by executing it) and the trace so far of
    // all its threads and children, each of which strace logs to a file of its own.
    std::pair<int, std::string> program_trace(const fs::path& program) const {
        int pid = 0;
        std::string all;
        for (const auto& entry : fs::directory_iterator(root_ / "trace")) {
            const std::string log = read_file(entry.path());
            if (log.rfind("execve(\"" + program.string() + "\"", 0) == 0)
                pid = std::stoi(entry.path().extension().string().substr(1));
            all += log;
        }
        return {pid, std::move(all)};
    }

    fs::path root_;
};

void expect_nothing_written(const Outcome& o) {
    EXPECT_TRUE(o.writes.empty()) << "the program changed the file system:" << joined(o.writes);
    EXPECT_TRUE(o.leftovers.empty()) << "the program left files behind:" << joined(o.leftovers);
}

TEST(NoWrite, TheWatchSeesWritesAnywhere) {
    // A check that cannot fail proves nothing: a shell that writes is caught in a watched folder by the
    // folder, and outside them (here the sandbox's input folder) by the trace.
    Sandbox sandbox;
    const fs::path outside = sandbox.root() / "input" / "written";
    const Outcome o =
        sandbox.run("/bin/sh", {"-c", "echo x > \"$HOME/left\"; echo x > '" + outside.string() + "'"}, 30);
    EXPECT_EQ(o.result.code, 0) << o.result.err;
    ASSERT_EQ(o.writes.size(), 2u) << joined(o.writes);
    EXPECT_NE(o.writes[0].find("/home/left\""), std::string::npos) << o.writes[0];
    EXPECT_NE(o.writes[1].find(outside.string()), std::string::npos) << o.writes[1];
    ASSERT_EQ(o.leftovers.size(), 1u);
    EXPECT_EQ(fs::path(o.leftovers[0]).filename(), "left");
}

TEST(NoWrite, SelfTest) {
    Sandbox sandbox;
    const Outcome o = sandbox.run(fakes::program_path(), {"--selftest"}, 300);
    EXPECT_EQ(o.result.code, 0) << o.result.err;
    EXPECT_EQ(o.result.out, "SELFTEST OK\n") << o.result.err;
    expect_nothing_written(o);
}

TEST(NoWrite, ImageMode) {
    Sandbox sandbox;
    // A PNG, which Qt decodes, and a Sun raster, which OpenCV's decoder reads only from a file.
    const cv::Mat page = testing::place(testing::td3_page()).frame;
    std::vector<uchar> png, raster;
    cv::imencode(".png", page, png);
    cv::imencode(".ras", page, raster);
    const fs::path image = sandbox.input("pasaporte.png", png);
    const fs::path other = sandbox.input("pasaporte.ras", raster);
    const Outcome o = sandbox.run(fakes::program_path(), {"--image", image.string(), other.string()}, 300);
    EXPECT_EQ(o.result.code, 0) << o.result.err;
    size_t records = 0;
    for (size_t at = o.result.out.find("\n}\n"); at != std::string::npos;
         at = o.result.out.find("\n}\n", at + 1))
        ++records;
    EXPECT_EQ(records, 2u) << "one JSON record per image on standard output";
    expect_nothing_written(o);
}

TEST(NoWrite, ConsoleLoopWithoutCamera) {
    Sandbox sandbox;
    const Outcome o = sandbox.run(fakes::program_path(), {"--cli", "--camera", "9"}, 120);
    EXPECT_EQ(o.result.code, 1) << o.result.err;
    expect_nothing_written(o);
}

TEST(NoWrite, DesktopStartUp) {
    Sandbox sandbox;
    // Started once the OCR engine has read its models and the camera has been tried, and then no file
    // has been touched for a second: the window stands idle, without a camera.
    auto started = [size = size_t(0),
                    since = std::chrono::steady_clock::now()](const std::string& log) mutable {
        const auto now = std::chrono::steady_clock::now();
        if (log.size() != size) {
            size = log.size();
            since = now;
        }
        return log.find("ppocr_rec.onnx") != std::string::npos &&
               log.find("/dev/video") != std::string::npos && now - since > std::chrono::seconds(1);
    };
    const Outcome o = sandbox.run(fakes::program_path(), {"--camera", "9"}, 120, started);
    EXPECT_EQ(o.result.signal, SIGINT) << o.result.err;
    expect_nothing_written(o);
}

} // namespace
} // namespace docuvio::console
