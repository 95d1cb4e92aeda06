/*
 * Exercises the camera code from opening a device to the capture thread, almost entirely on
 * scripted devices. A test describes its devices to FakeCameras, hands system() to the code under
 * test, and then reads back the recorded attempts, settings, reads and releases. The first entries
 * of a device's reads are used up in order, beginning with the one that opening takes, and then
 * decides what follows. Measured rates run on the fake's clock, while the tests of how long a
 * release takes use real time. The last test alone goes to the real video library.
 */
#include "docuvio/console/camera.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "docuvio/console/camera_detail.h"
#include "support/fake_capture.h"

namespace docuvio::camera {
namespace {

using fakes::expect_each_released_once;
using fakes::FakeCameras;
using fakes::FakeDevice;
using fakes::Read;
using std::chrono::steady_clock;

// What one counted frame adds to a measured rate (the window is 0.6 s), with room for rounding.
constexpr double kOneFrame = 1 / 0.6 + 1e-9;

// Real elapsed time, not the fake's clock: it bounds how long a release really blocks the caller.
double seconds_since(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// ---- Modes

TEST(CameraModeLabel, SizeAndRateRoundedHalfToEven) {
    // The two halves go to the even neighbour: 28.5 gives 28 and 29.5 gives 30. The label shows
    // the measured rate, not the driver's: 17 / 0.6 is 28.33 and gives 28.
    struct Case {
        CameraMode mode;
        const char* label;
    } cases[] = {
        {{1280, 720, 29.7, 30}, "1280x720 · 30 fps"},  {{1920, 1080, 17 / 0.6, 0}, "1920x1080 · 28 fps"},
        {{640, 480, 18 / 0.6, 0}, "640x480 · 30 fps"}, {{640, 480, 0.0, 0}, "640x480 · 0 fps"},
        {{640, 480, 28.5, 0}, "640x480 · 28 fps"},     {{640, 480, 29.5, 0}, "640x480 · 30 fps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mode.label(), c.label);
}

// The band starts at 90 % of the best rate, so a best of 30 puts the limit at 27. Inside it the
// larger picture wins even when slower; outside it the rate comes first. In the longest case only
// the first mode is in the band, then 20 fps, then the three at 10 fps by pixels, the two of equal
// size in their given order.
TEST(SortModes, FastBandLargestFirstThenRestByRate) {
    struct Case {
        const char* name;
        std::vector<CameraMode> modes;
        std::vector<int> order; // indices into `modes`
    } cases[] = {
        {"band holds rates from 90 % of the best",
         {{640, 480, 30, 0}, {1920, 1080, 28, 0}, {1280, 720, 15, 0}},
         {1, 0, 2}},
        {"exactly 90 % is inside", {{640, 480, 30, 0}, {1920, 1080, 27, 0}}, {1, 0}},
        {"just below 90 % is outside", {{640, 480, 30, 0}, {1920, 1080, 26.9, 0}}, {0, 1}},
        {"nothing measured: all in the band",
         {{640, 480, 0, 0}, {1920, 1080, 0, 0}, {1280, 720, 0, 0}},
         {1, 2, 0}},
        {"equal pixel counts in the band keep their order", {{720, 1280, 30, 0}, {1280, 720, 30, 0}}, {0, 1}},
        {"rest by rate, then pixels, ties keep order",
         {{640, 480, 30, 0}, {1280, 720, 10, 0}, {720, 1280, 10, 0}, {1920, 1080, 10, 0}, {320, 240, 20, 0}},
         {0, 4, 3, 1, 2}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<CameraMode> expected;
        for (int i : c.order)
            expected.push_back(c.modes[i]);
        EXPECT_EQ(sort_modes(c.modes), expected) << c.name;
    }
}

// ---- Opening and measuring

TEST(OpenCamera, FallsBackThroughBackEndsAndConfiguresMjpg) {
    const auto backends = _backends();
#ifdef __linux__
    // Never the library's own choice on Linux: that is GStreamer, which writes a plugin registry into
    // the user's cache folder the first time it looks for a camera.
    ASSERT_EQ(backends, std::vector<int>{cv::CAP_V4L2});
#else
    // Elsewhere the library's own choice is the last resort, after the back-ends named explicitly.
    ASSERT_EQ(backends.back(), cv::CAP_ANY);
#endif
    FakeCameras fake;
    // The device answers only on the last back-end, so opening has to fail on every earlier one
    // first.
    fake.add(0, {.backends = {backends.back()}});

    DevicePtr cap = open_camera(0, 1280, 720, 30, fake.system());
    ASSERT_TRUE(cap);
    const auto attempts = fake.attempts();
    ASSERT_EQ(attempts.size(), backends.size());
    // Written as i + 1 so that a single back-end leaves nothing to check here. Each failed attempt
    // must be released before the function returns.
    for (size_t i = 0; i + 1 < attempts.size(); ++i) {
        EXPECT_FALSE(attempts[i].opened);
        EXPECT_EQ(attempts[i].releases, 1);
    }
    const auto& used = attempts.back();
    // The device that worked is handed over unreleased, and the caller releases it. Its single
    // read is the frame that proved it delivers.
    EXPECT_EQ(used.releases, 0);
    EXPECT_EQ(used.reads, 1);
    // Compared as a sequence, so the order counts too: the pixel format is set before the size,
    // and the rate after it.
    const std::vector<std::pair<int, double>> settings{
        {cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G')},
        {cv::CAP_PROP_FRAME_WIDTH, 1280},
        {cv::CAP_PROP_FRAME_HEIGHT, 720},
        {cv::CAP_PROP_FPS, 30},
        {cv::CAP_PROP_BUFFERSIZE, 1},
        {cv::CAP_PROP_AUTOFOCUS, 1},
    };
    EXPECT_EQ(used.settings, settings);
    cap->release();
}

// Opening alone is not success. A device that opens but gives no frame is treated like a missing
// one: it is released and the next back-end is tried, so both cases go through the whole list.
TEST(OpenCamera, NoDeviceUnlessAFrameArrives) {
    struct Case {
        const char* name;
        bool add;
        FakeDevice device;
    } cases[] = {
        {"no device at the index", false, {}},
        {"opens but never delivers", true, {.then = Read::Fail}},
    };
    for (const auto& c : cases) {
        FakeCameras fake;
        if (c.add)
            fake.add(0, c.device);
        EXPECT_FALSE(open_camera(0, 1920, 1080, REQUEST_FPS, fake.system())) << c.name;
        EXPECT_EQ(fake.attempts().size(), _backends().size()) << c.name;
        expect_each_released_once(fake);
    }
}

TEST(Measure, CountsDeliveredFramesOverTheWindow) {
    struct Case {
        const char* name;
        Read then;
        double fps;
    } cases[] = {
        {"delivering 32 per second", Read::Frame, 32},
        {"every read fails", Read::Fail, 0},
    };
    for (const auto& c : cases) {
        FakeCameras fake;
        // The one scripted frame is spent by open_camera; what _measure sees is decided by the
        // case's then.
        fake.add(0, {.modes = {{640, 480, 32, 32}}, .reads = {Read::Frame}, .then = c.then});
        const auto sys = fake.system();
        DevicePtr cap = open_camera(0, 640, 480, 30, sys);
        ASSERT_TRUE(cap);
        const double start = fake.now();
        // A frame read in the overrun of the window still counts: up to one frame above the rate.
        const double measured = _measure(*cap, sys.clock);
        // At 32 fps the result may lie between 32 and about 33.67, one frame more over 0.6 s being
        // 1.67 fps.
        EXPECT_GE(measured, c.fps) << c.name;
        EXPECT_LE(measured, c.fps + kOneFrame) << c.name;
        // Measuring takes 0.9 s in all, 0.3 s more than the counted window. The overrun must stay
        // below three frame times at 32 fps, which is 0.094 s.
        EXPECT_GE(fake.now() - start, 0.9) << c.name;
        EXPECT_LT(fake.now() - start, 0.9 + 3 / 32.0) << c.name;
        cap->release();
    }
}

// ---- Probing and listing

TEST(ProbeModes, SizeSubstitutedByTheDriverIsMeasuredOnce) {
    FakeCameras fake;
    // The device has no 1920x1080, so a request for that size is answered with 1280x720.
    fake.add(0, {.modes = {{1280, 720, 30, 30}, {640, 480, 15, 0}}});

    const auto modes = probe_modes(0, fake.system());
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(std::pair(modes[0].width, modes[0].height), std::pair(1280, 720));
    EXPECT_NEAR(modes[0].fps, 30, kOneFrame);
    EXPECT_EQ(modes[0].driver_fps, 30);
    EXPECT_EQ(std::pair(modes[1].width, modes[1].height), std::pair(640, 480));
    EXPECT_NEAR(modes[1].fps, 15, kOneFrame);
    EXPECT_EQ(modes[1].driver_fps, 0);

    // Three sizes are asked for but two modes come back. The first request is measured as
    // 1280x720, the second gets the same size and stops after the read that opening needs, and the
    // third is measured as 640x480.
    const auto opened = fake.opened();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].setting(cv::CAP_PROP_FRAME_WIDTH), 1920);
    EXPECT_EQ(opened[0].setting(cv::CAP_PROP_FPS), REQUEST_FPS);
    EXPECT_EQ(opened[1].setting(cv::CAP_PROP_FRAME_WIDTH), 1280);
    EXPECT_EQ(opened[1].reads, 1) << "1280x720 was already measured";
    EXPECT_GT(opened[2].reads, 1);
    expect_each_released_once(fake);
}

TEST(ProbeModes, StopsAtTheFirstSizeThatDoesNotOpen) {
    // The device opens only the given number of times. With one opening, the first size succeeds
    // on the first back-end and the second size fails on all of them, which gives one attempt plus
    // the whole list.
    struct Case {
        int openings;
        size_t modes;
        size_t attempts; // back-ends tried, in all
    } cases[] = {
        {0, 0, _backends().size()},
        {1, 1, 1 + _backends().size()},
    };
    for (const auto& c : cases) {
        FakeCameras fake;
        fake.add(0, {.openings = c.openings, .modes = {{1920, 1080, 30, 30}, {640, 480, 30, 30}}});
        EXPECT_EQ(probe_modes(0, fake.system()).size(), c.modes) << c.openings;
        const auto attempts = fake.attempts();
        EXPECT_EQ(attempts.size(), c.attempts) << c.openings;
        for (const auto& a : attempts)
            EXPECT_NE(a.setting(cv::CAP_PROP_FRAME_WIDTH), 640) << "the last size is never tried";
        expect_each_released_once(fake);
    }
}

TEST(ProbeModes, DeviceErrorReachesTheCallerWithTheDeviceReleased) {
    FakeCameras fake;
    // The first frame serves the opening and the second the measuring, so the error strikes while
    // probe_modes holds an open device.
    fake.add(0, {.reads = {Read::Frame, Read::Frame, Read::Throw}});
    EXPECT_THROW(probe_modes(0, fake.system()), std::runtime_error);
    expect_each_released_once(fake);

    // Here the error comes from the very first read, before the caller has any device to release:
    // open_camera has to do it itself.
    FakeCameras on_open;
    on_open.add(0, {.reads = {Read::Throw}});
    EXPECT_THROW(open_camera(0, 640, 480, 30, on_open.system()), std::runtime_error);
    expect_each_released_once(on_open);
}

TEST(ListCameras, TriesEveryIndexAndReleasesEachDevice) {
    FakeCameras fake;
    fake.add(0);
    // The gap at index 1 must not end the search.
    fake.add(2);
    EXPECT_EQ(list_cameras(5, fake.system()), (std::vector<int>{0, 2}));

    // A missing index appears once per back-end tried, so neighbouring repeats are folded into one
    // before the order is compared.
    std::vector<int> tried;
    for (const auto& a : fake.attempts())
        if (tried.empty() || tried.back() != a.index)
            tried.push_back(a.index);
    EXPECT_EQ(tried, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& a : fake.opened()) {
        EXPECT_EQ(a.setting(cv::CAP_PROP_FRAME_WIDTH), 640);
        EXPECT_EQ(a.setting(cv::CAP_PROP_FRAME_HEIGHT), 480);
        EXPECT_EQ(a.setting(cv::CAP_PROP_FPS), 30);
    }
    expect_each_released_once(fake);
}

// ---- The capture thread

TEST(Camera, AsksForItsModeOrTheDefaults) {
    // The rate asked for is the driver's when it is known, else 240. The measured 25 is never
    // requested: with a driver rate of 0 the request is 240, with 30 it is 30.
    struct Case {
        std::optional<CameraMode> mode;
        double width, height, fps;
    } cases[] = {
        {std::nullopt, 1920, 1080, 240},
        {CameraMode{1280, 720, 25, 0}, 1280, 720, 240},
        {CameraMode{1280, 720, 25, 30}, 1280, 720, 30},
    };
    for (const auto& c : cases) {
        FakeCameras fake;
        fake.add(
            0,
            {.modes = {{1280, 720, 30, 30}, {640, 480, 30, 30}}, .reads = {Read::Frame}, .then = Read::Fail});
        {
            Camera cam(0, c.mode, fake.system());
            // The resolution is what the device delivers, not what was asked: the first case
            // requests 1920x1080 and still gets 1280x720.
            EXPECT_EQ(cam.resolution(), (std::pair{1280, 720}));
            EXPECT_EQ(cam.index(), 0);
        }
        // The camera has been destroyed by now, so its release is already part of the record.
        const auto opened = fake.opened();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].setting(cv::CAP_PROP_FRAME_WIDTH), c.width);
        EXPECT_EQ(opened[0].setting(cv::CAP_PROP_FRAME_HEIGHT), c.height);
        EXPECT_EQ(opened[0].setting(cv::CAP_PROP_FPS), c.fps);
        expect_each_released_once(fake);
    }
}

TEST(Camera, IndexWithoutDeviceFails) {
    FakeCameras fake;
    fake.add(0);
    // Caught by hand because the exact message matters, including the index, not just the type of
    // the exception.
    try {
        Camera cam(3, std::nullopt, fake.system());
        FAIL() << "opened a missing camera";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No se pudo abrir la cámara 3");
    }
    expect_each_released_once(fake);
}

TEST(Camera, FramesAreNumberedIndependentCopies) {
    FakeCameras fake;
    // After the opening frame each read waits to be fed, so the test decides exactly how many
    // frames the thread has stored.
    fake.add(0, {.modes = {{160, 120, 30, 30}}, .reads = {Read::Frame}, .then = Read::Wait});
    Camera cam(0, std::nullopt, fake.system());

    auto before = cam.frame();
    // The frame used for opening is not stored: the sequence starts at 0 with an empty image.
    EXPECT_EQ(before.seq, 0);
    EXPECT_TRUE(before.image.empty());

    fake.feed(0, Read::Frame, 3);
    ASSERT_TRUE(fakes::eventually([&] { return cam.sequence() == 3; }));
    auto a = cam.frame();
    auto b = cam.frame();
    EXPECT_EQ(a.seq, 3);
    EXPECT_EQ(b.seq, 3);
    ASSERT_EQ(a.image.size(), cv::Size(160, 120));
    // The device's frame 0 went to the opening; frame 3 is the third one stored.
    EXPECT_EQ(a.image.at<cv::Vec3b>(0, 0), cv::Vec3b(3, 3, 3));
    EXPECT_EQ(cv::norm(a.image, b.image, cv::NORM_INF), 0);
    // Overwriting one copy must change neither the other copy nor the frame the camera keeps.
    a.image.setTo(cv::Scalar::all(255));
    EXPECT_EQ(b.image.at<cv::Vec3b>(60, 80), cv::Vec3b(3, 3, 3));
    EXPECT_EQ(cam.frame().image.at<cv::Vec3b>(60, 80), cv::Vec3b(3, 3, 3));

    // Only a frame newer than the given number comes back: with 3 stored, asking after 3 gives an
    // empty image and asking after 2 gives frame 3.
    EXPECT_TRUE(cam.frame_if_new(3).image.empty());
    EXPECT_EQ(cam.frame_if_new(2).seq, 3);
    EXPECT_FALSE(cam.frame_if_new(2).image.empty());

    // Failed reads take no number, so after two of them the next good frame is 4.
    fake.feed(0, Read::Fail, 2);
    fake.feed(0, Read::Frame);
    ASSERT_TRUE(fakes::eventually([&] { return cam.sequence() == 4; }));
    EXPECT_EQ(fake.opened()[0].reads_into_used_buffer, 0) << "every frame needs a buffer of its own";

    fake.close();
    cam.release();
    expect_each_released_once(fake);
}

TEST(Camera, MeasuresTheDeliveredRateOverWholeSeconds) {
    FakeCameras fake;
    fake.add(0, {.modes = {{160, 120, 32, 32}}, .reads = {Read::Frame}, .then = Read::Wait});
    Camera cam(0, std::nullopt, fake.system());

    // At 32 fps these 20 frames last 0.625 s, too short for a rate. With the next 40 the total is
    // 1.875 s, enough for one whole second.
    fake.feed(0, Read::Frame, 20);
    ASSERT_TRUE(fakes::eventually([&] { return cam.sequence() == 20; }));
    EXPECT_EQ(cam.fps(), 0.0) << "no second has passed yet";

    fake.feed(0, Read::Frame, 40);
    ASSERT_TRUE(fakes::eventually([&] { return cam.sequence() == 60; }));
    EXPECT_NEAR(cam.fps(), 32, 0.5);

    fake.close();
}

TEST(Camera, DeviceThatFailsEveryReadStopsPromptly) {
    FakeCameras fake;
    fake.add(0, {.reads = {Read::Frame}, .then = Read::Fail});
    Camera cam(0, std::nullopt, fake.system());
    // More than five reads show that the thread keeps trying after failures instead of ending at
    // the first.
    ASSERT_TRUE(fakes::eventually([&] { return fake.opened()[0].reads > 5; }));

    EXPECT_EQ(cam.frame().seq, 0);
    EXPECT_TRUE(cam.frame().image.empty());
    EXPECT_EQ(cam.fps(), 0.0);

    const auto start = steady_clock::now();
    cam.release();
    EXPECT_LT(seconds_since(start), 0.5);
    expect_each_released_once(fake);

    // A second release must return at once and leave the device's release count at one.
    const auto again = steady_clock::now();
    cam.release();
    EXPECT_LT(seconds_since(again), 0.1);
    expect_each_released_once(fake);
}

TEST(Camera, StalledReadDoesNotHoldUpRelease) {
    FakeCameras fake;
    fake.add(0, {.reads = {Read::Frame}, .then = Read::Wait});
    // Held by pointer so that the test chooses the moment of destruction, while the read is still
    // blocked.
    auto cam = std::make_unique<Camera>(0, std::nullopt, fake.system());
    // Waiting until the thread is inside the read is what makes the stall certain; otherwise the
    // release could come before it.
    ASSERT_TRUE(fakes::eventually([&] { return fake.opened()[0].reading; }));

    const auto start = steady_clock::now();
    cam.reset(); // releases, and drops the camera while its thread is still inside the read
    const double waited = seconds_since(start);
    // The release gives the thread about a second to finish and then returns without it.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(fake.opened()[0].releases, 0) << "never released under a running read";

    // Once the read returns, the device is released although the Camera object is gone. What the
    // thread uses must therefore outlive the object.
    fake.feed(0, Read::Frame);
    ASSERT_TRUE(fakes::eventually([&] { return fake.opened()[0].releases > 0; }));
    expect_each_released_once(fake);
}

TEST(Camera, DeviceErrorEndsCaptureWithAMessage) {
    FakeCameras fake;
    // The opening takes the first frame, the next two are stored, and then the device throws.
    fake.add(0, {.reads = {Read::Frame, Read::Frame, Read::Frame, Read::Throw}});
    // Capturing starts before the camera exists, as its thread may write the message at any moment
    // after that.
    testing::internal::CaptureStderr();
    Camera cam(0, std::nullopt, fake.system());
    // The outcome is kept and asserted only after the captured text is fetched; a failed assertion
    // in between would leave the test with standard error still captured.
    const bool ended = fakes::eventually([&] { return fake.opened()[0].releases > 0; });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(err.find("cámara 0"), std::string::npos) << err;
    EXPECT_NE(err.find("fallo del dispositivo"), std::string::npos) << err;

    // The last stored frame stays available after the capture has ended.
    const auto last = cam.frame();
    EXPECT_EQ(last.seq, 2);
    EXPECT_FALSE(last.image.empty());
    const auto start = steady_clock::now();
    // The thread has already finished, so there is nothing to wait for, unlike with a stalled
    // read.
    cam.release();
    EXPECT_LT(seconds_since(start), 0.1);
    expect_each_released_once(fake);
}

TEST(SystemCapture, MissingDeviceFailsQuietly) {
    // OpenCV warns for every back-end that cannot open an index; those lines must not reach the
    // status lines on standard error. No machine has a device at this index.
    testing::internal::CaptureStderr();
    // No fake system is passed, so this opening goes through the real back-ends.
    const DevicePtr cap = open_camera(9999, 640, 480, 30);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cap);
    EXPECT_EQ(err, "");
}

} // namespace
} // namespace docuvio::camera
