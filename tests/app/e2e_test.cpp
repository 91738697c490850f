// End to end without mocks inside the driver: zt7-sensor-sim on a pseudo-terminal, ZT7_DRIVER
// reading it through ZT7_COM1 with the demonstration settings, mouse actions from the log sink
// (or from the X pointer under Xvfb with the XTest sink). Each run lasts until the driver has
// acted on the touches it needs; the simulator is then stopped between two touches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "mouseacts.h"
#include "testenv.h"

namespace {

struct EndToEnd : ::testing::Test {
    TestShmNamespace ns;
    TempDir dir;
    TempDir run;
    ChildProcess sim, driver;

    void SetUp() override { WriteWholeFile(dir.File("ZT7.INI"), ReadWholeFile(ZT7_DEMO_INI)); }
    std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> e = {"ZT7_SHM_NAMESPACE=" + ns.Name(),
                                      "XDG_RUNTIME_DIR=" + run.Path(), "ZT7_NO_PRIORITY=1",
                                      "ZT7_COM1=" + run.File("sensor")};
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    // The simulator runs until StopSim.
    void StartSim(const std::string& script) {
        ASSERT_TRUE(sim.Start({ZT7_SIM_PATH, "--script", script, "--seed", "3", "--link",
                               run.File("sensor"), "--duration", "300"},
                              Env(), run.File("sim.out"), run.File("sim.err")));
        ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(run.File("sensor")); }, 10000));
    }
    void StopSim() {
        sim.Signal(SIGTERM);
        int code = -1;
        ASSERT_TRUE(sim.Wait(10000, code));
        EXPECT_EQ(code, 0);
    }
    void StartDriver(const std::string& mouse, const std::vector<std::string>& env = {}) {
        ASSERT_TRUE(driver.Start({ZT7_DRIVER_PATH, "--dir=" + dir.Path(), "--mouse=" + mouse},
                                 Env(env), run.File("driver.out"), run.File("driver.err")));
    }
    void StopDriver() {
        driver.Signal(SIGTERM);
        int code = -1;
        ASSERT_TRUE(driver.Wait(10000, code));
        EXPECT_EQ(code, 0);
    }
    int Ctl(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), ZT7CTL_PATH);
        std::string o;
        const int code = RunProgram(args, Env(), o, 15000);
        if (out) *out = o;
        return code;
    }
    // The driver is master and has sent its first heartbeat.
    bool WaitUp() {
        return PollUntil(
            [&] {
                std::string out;
                return Ctl({"get", "Status", "HeartBeat", "Int"}, &out) == 0 &&
                       std::atoi(out.c_str()) >= 1;
            },
            15000, 100);
    }
    // Until the driver has printed n finished strokes of at least minMoves moves.
    bool WaitStrokes(size_t n, size_t minMoves = 1) {
        return PollUntil(
            [&] {
                size_t done = 0;
                for (const Stroke& s : Strokes(ParseActions(DriverOut())))
                    done += s.released && s.moves.size() >= minMoves;
                return done >= n;
            },
            60000);
    }
    std::string DriverOut() const { return ReadWholeFile(run.File("driver.out")); }
    std::string DriverErr() const { return ReadWholeFile(run.File("driver.err")); }
    std::string SimOut() const { return ReadWholeFile(run.File("sim.out")); }
};

// The last time stamp of a recording (ms from its start).
uint32_t RecordingLength(const std::string& log) {
    uint32_t last = 0;
    for (size_t at = 0; at + 5 <= log.size(); at += 5 + static_cast<uint8_t>(log[at + 4]))
        last = static_cast<uint8_t>(log[at]) | static_cast<uint8_t>(log[at + 1]) << 8 |
               static_cast<uint8_t>(log[at + 2]) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(log[at + 3])) << 24;
    return last;
}

// Taps on the live link click where the finger is; the replay of their recording gives the same
// mouse actions as the live run.
TEST_F(EndToEnd, TapsClickWhereTheFingerIsAndReplayTheSame) {
    StartDriver("log");
    ASSERT_TRUE(WaitUp());
    // Recording from before the sensor appears, so the recording starts with the link's reset.
    ASSERT_EQ(Ctl({"status", "LogRecord", "--wait"}), 0);
    StartSim("tap");
    ASSERT_TRUE(WaitStrokes(3)) << DriverOut() << DriverErr();
    StopSim();
    ASSERT_EQ(Ctl({"status", "LogStop", "--wait"}), 0);
    const std::string live = DriverOut();

    // Each live stroke is one announced tap, in order, released where it was pressed.
    const auto taps = ParseScript(SimOut());
    const auto strokes = Strokes(ParseActions(live));
    ASSERT_GE(strokes.size(), 3u);
    size_t tap = 0;
    for (const Stroke& s : strokes) {
        while (tap < taps.size() && !StrokeAtTap(s, taps[tap]))
            ++tap;
        ASSERT_LT(tap, taps.size()) << "a stroke at no announced tap, or out of order\n"
                                    << live << SimOut();
        EXPECT_TRUE(s.released) << "lifting the finger releases the button";
        ++tap;
    }
    EXPECT_EQ(ParseActions(live).back().what, "up");

    const std::string log = ReadWholeFile(dir.File("ZT7.LOG"));
    ASSERT_GT(log.size(), 1000u);
    ASSERT_EQ(Ctl({"status", "LogPlay", "--wait"}), 0);
    EXPECT_TRUE(PollUntil([&] { return !HoldsFileOpen(driver.Pid(), dir.File("ZT7.LOG")); },
                          static_cast<int>(RecordingLength(log)) + 60000))
        << "the playback ends with the recording";
    StopDriver();
    const std::string all = DriverOut();
    ASSERT_EQ(all.substr(0, live.size()), live);
    const auto liveActs = ParseActions(live), replayActs = ParseActions(all.substr(live.size()));
    ASSERT_EQ(replayActs.size(), liveActs.size());
    for (size_t i = 0; i < liveActs.size(); ++i) {
        EXPECT_EQ(replayActs[i].what, liveActs[i].what) << i;
        EXPECT_EQ(replayActs[i].x, liveActs[i].x) << i;
        EXPECT_EQ(replayActs[i].y, liveActs[i].y) << i;
    }
}

TEST_F(EndToEnd, DragsGiveMonotoneMoves) {
    StartSim("drag");
    StartDriver("log");
    ASSERT_TRUE(WaitStrokes(2, 10)) << DriverOut() << DriverErr();
    StopSim();
    StopDriver();
    const auto drags = ParseScript(SimOut());
    const auto strokes = Strokes(ParseActions(DriverOut()));
    const double wobble = 0.002 * kScreen;  // sensor noise, far below a pixel's worth of direction
    int checked = 0, endsMatched = 0;
    for (const Stroke& s : strokes) {
        if (s.moves.size() < 10) continue;  // a drag cut by the start or end of the run
        const int dx = s.moves.back().x - s.moves.front().x,
                  dy = s.moves.back().y - s.moves.front().y;
        for (size_t i = 1; i < s.moves.size(); ++i) {
            if (std::abs(dx) > 0.05 * kScreen) {
                EXPECT_GE((s.moves[i].x - s.moves[i - 1].x) * (dx > 0 ? 1 : -1), -wobble)
                    << "move " << i;
            }
            if (std::abs(dy) > 0.05 * kScreen) {
                EXPECT_GE((s.moves[i].y - s.moves[i - 1].y) * (dy > 0 ? 1 : -1), -wobble)
                    << "move " << i;
            }
        }
        // A drag ends near where the announced one ends: the finger lifts over the last frames and
        // the press ends a frame or two before the finger reaches the end.
        for (const Announced& d : drags)
            if (std::hypot(s.moves.back().x - d.x1 * kScreen, s.moves.back().y - d.y1 * kScreen) <
                0.08 * kScreen)
                ++endsMatched;
        EXPECT_TRUE(s.released);
        ++checked;
    }
    EXPECT_GE(checked, 2);
    EXPECT_GE(endsMatched, 2) << SimOut() << DriverErr();
}

// Xvfb on a free display number; stopped when the object goes.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen",
                   "0", "1280x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number may come in pieces ("0", then "\n"); the pipe stays open for the server's
        // life, or its second write fails and it quits.
        FPipe = fds[0];
        std::string got;
        char c;
        while (read(FPipe, &c, 1) == 1 && c != '\n')
            got += c;
        if (!got.empty()) FDisplay = ":" + got;
    }
    ~XServer() {
        if (FPipe >= 0) close(FPipe);
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int st;
            for (int i = 0; i < 300 && waitpid(FPid, &st, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(FPid, &st, WNOHANG) == 0) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &st, 0);
            }
        }
    }
    const std::string& Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    int FPipe = -1;
    std::string FDisplay;
};

bool OnPath(const char* program) {
    std::string out;
    return RunProgram({"/bin/sh", "-c", std::string("command -v ") + program}, {}, out) == 0;
}

// The X pointer follows the taps and stays at the last one.
TEST_F(EndToEnd, XTestPointerEndsAtTheLastTap) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool not installed";
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    std::string loc;
    auto pointerAt = [&](const Announced& t) {
        int px = -1, py = -1;
        loc.clear();
        return RunProgram({"/bin/sh", "-c", "xdotool getmouselocation 2>&1"},
                          {"DISPLAY=" + x.Display()}, loc) == 0 &&
               std::sscanf(loc.c_str(), "x:%d y:%d", &px, &py) == 2 &&
               std::abs(px - t.x0 * 1280) <= 0.02 * 1280 &&
               std::abs(py - t.y0 * 1024) <= 0.02 * 1024;
    };
    StartSim("tap");
    StartDriver("xtest", {"DISPLAY=" + x.Display()});
    ASSERT_TRUE(PollUntil([&] { return ParseScript(SimOut()).size() >= 2; }, 60000)) << SimOut();
    const Announced second = ParseScript(SimOut())[1];
    ASSERT_TRUE(PollUntil([&] { return pointerAt(second); }, 10000)) << "pointer at " << loc;
    StopSim();

    const auto taps = ParseScript(SimOut());
    const Announced& first = taps.front();
    ASSERT_TRUE(std::abs(first.x0 - taps.back().x0) > 0.04 ||
                std::abs(first.y0 - taps.back().y0) > 0.04)
        << "the first and the last tap lie apart";
    EXPECT_TRUE(PollUntil([&] { return pointerAt(taps.back()); }, 5000))
        << "pointer at " << loc << ", last of " << taps.size() << " taps";
    StopDriver();
    EXPECT_NE(DriverErr().find("mouse sink: xtest"), std::string::npos);
}

}  // namespace
