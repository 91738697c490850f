// The simulated sensor: its frames must cut correctly with the shipped splitter defaults, look
// like a real panel (differing drifting baselines, wrap-around, no zero bytes), and its sparse
// packets and recordings must follow the wire and file formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "driver/link/serialsensora.h"
#include "driver/proc/historyb.h"
#include "driver/proc/packetsplitterb.h"
#include "linktest.h"
#include "platform/pty.h"
#include "sim.h"

namespace {

sim::TFinger Finger(float x, float y, float strength)
{
    sim::TFinger f;
    f.Down = true;
    f.X = x, f.Y = y, f.Strength = strength;
    return f;
}

TEST(SimTest, FramesCutIntoWireOrderWithTheSplitDefaults)
{
    ManualLoop loop;
    MainLoop::SetCurrent(&loop);
    sim::TPanel panel(sim::TPanelConfig{});
    TNX7_PacketSplitterB split;
    split.SetSplit0(12);
    split.SetSplit1(40);
    split.SetFlip0(0);
    split.SetFlip1(0);
    split.SetFlip2(1);
    Bytes x, y;
    split.OnRawX = [&](void*, int n, const uint8_t* d) { x.assign(d, d + n); };
    split.OnRawY = [&](void*, int n, const uint8_t* d) { y.assign(d, d + n); };
    std::vector<uint8_t> frame;
    // A finger on X wire 18 (in the reversed tail) and Y wire 30.
    panel.Scan(1000, {Finger(18.0f / 23, 30.0f / 39, 60)}, frame);
    ASSERT_EQ(frame.size(), 64u);
    split.Input(nullptr, 64, frame.data());
    const auto& wires = panel.WireValues();
    EXPECT_EQ(x, Bytes(wires.begin(), wires.begin() + 24));
    EXPECT_EQ(y, Bytes(wires.begin() + 24, wires.end()));
    EXPECT_EQ(panel.FrameIndexX(0), 0);
    EXPECT_EQ(panel.FrameIndexX(12), 63);
    EXPECT_EQ(panel.FrameIndexX(23), 52);
    EXPECT_EQ(panel.FrameIndexY(0), 12);
    MainLoop::SetCurrent(nullptr);
}

TEST(SimTest, PanelLooksLikeHardware)
{
    sim::TPanelConfig cfg;
    cfg.Noise = 0;
    sim::TPanel panel(cfg);
    std::vector<uint8_t> frame;
    panel.Scan(0, {}, frame);
    const Bytes first = panel.WireValues();
    // Untouched levels differ from wire to wire.
    double mean = 0, var = 0;
    for (uint8_t v : first)
        mean += v / 64.0;
    for (uint8_t v : first)
        var += (v - mean) * (v - mean) / 64.0;
    EXPECT_GT(std::sqrt(var), 30.0);
    // They drift slowly: a few counts over a minute, not in one frame.
    panel.Scan(20, {}, frame);
    Bytes next = panel.WireValues();
    int maxStep = 0, maxDrift = 0;
    for (int i = 0; i < 64; ++i)
        maxStep = std::max(maxStep, std::abs(next[i] - first[i]));
    for (uint32_t t = 0; t <= 120000; t += 1000) {
        panel.Scan(t, {}, frame);
        for (int i = 0; i < 64; ++i)
            maxDrift = std::max(maxDrift, std::abs(panel.WireValues()[i] - first[i]));
        for (uint8_t b : frame)
            ASSERT_NE(b, 0);
    }
    EXPECT_LE(maxStep, 1);
    EXPECT_GE(maxDrift, 2);
    EXPECT_LE(maxDrift, 2 * static_cast<int>(cfg.DriftCounts) + 1);

    // A strong touch on a wire that sits high wraps past 255.
    int high = -1;
    for (int i = 0; i < 24; ++i)
        if (first[i] > 210)
            high = i;
    ASSERT_GE(high, 0) << "seed gives no high wire";
    panel.Scan(0, {Finger(high / 23.0f, 0.5f, 80)}, frame);
    EXPECT_LT(panel.WireValues()[high], first[high]);
    EXPECT_EQ((panel.WireValues()[high] - first[high] + 256) % 256, 80);
}

TEST(SimTest, ScriptsMoveFingers)
{
    struct Case {
        const char* Name;
        int MaxFingers;
    };
    for (const Case& c : std::vector<Case>{{"tap", 1}, {"press", 1}, {"drag", 1}, {"hold", 1}, {"two", 2}, {"random", 1}}) {
        SCOPED_TRACE(c.Name);
        sim::TScript script(c.Name, 9);
        int most = 0, downFrames = 0;
        float minX = 1, maxX = 0, minS = 1000, maxS = 0;
        for (uint32_t t = 0; t < 20000; t += 10) {
            int down = 0;
            for (const sim::TFinger& f : script.At(t)) {
                if (!f.Down)
                    continue;
                ++down;
                minX = std::min(minX, f.X), maxX = std::max(maxX, f.X);
                minS = std::min(minS, f.Strength), maxS = std::max(maxS, f.Strength);
                EXPECT_GE(f.X, 0.0f);
                EXPECT_LE(f.X, 1.0f);
            }
            most = std::max(most, down);
            downFrames += down > 0;
        }
        EXPECT_EQ(most, c.MaxFingers);
        EXPECT_GT(downFrames, 20);
        EXPECT_LT(downFrames, 2000);  // fingers lift again
        EXPECT_GT(maxX - minX, 0.05f);  // different places
    }
    EXPECT_FALSE(sim::TScript::Known("swipe"));
}

// "touch then press" is one contact: the finger does not lift between resting and pressing, or
// the driver would see two separate touches.
TEST(SimTest, TouchThenPressStaysInContact)
{
    sim::TScript script("press", 9, 30.0f, 70.0f);
    uint32_t landed = 0;
    while (!script.At(landed)[0].Down)
        ++landed;
    float least = 1000, most = 0;
    for (uint32_t t = landed + 40; t <= landed + 1460; t += 5) {
        const sim::TFinger f = script.At(t)[0];
        ASSERT_TRUE(f.Down) << t;
        least = std::min(least, f.Strength);
        most = std::max(most, f.Strength);
    }
    EXPECT_GE(least, 30.0f * 0.99f);
    EXPECT_GE(most, 70.0f * 0.99f);
}

// Sparse packets decoded by the driver's serial front put the finger's wires where they belong.
TEST(SimTest, SparsePacketsCarryTheStrongestWires)
{
    ManualLoop loop;
    MainLoop::SetCurrent(&loop);
    {
        sim::TPanel panel(sim::TPanelConfig{});
        std::vector<uint8_t> frame, wire = {0};
        panel.Scan(0, {Finger(0.3f, 0.6f, 70)}, frame);
        sim::EncodeSparse(frame, 24, 40, panel.Rise(), 8, 0, wire);
        wire.push_back(1);
        EXPECT_EQ(wire.size(), 1 + 2 + 8 * 4 + 2 + 1u);
        TNX7_SerialSensorA s(&loop);
        FrameLog log;
        s.OnScanPacket = log.Sink();
        s.DoReceive(wire.data(), static_cast<int>(wire.size()));
        ASSERT_EQ(log.Frames.size(), 1u);
        ASSERT_EQ(log.Frames[0].size(), 64u);
        int peakX = panel.FrameIndexX(7), peakY = panel.FrameIndexY(23);  // 0.3 × 23, 0.6 × 39
        for (int i : {peakX - 1, peakX, peakX + 1, peakY - 1, peakY, peakY + 1})
            EXPECT_EQ(log.Frames[0][i], frame[i]) << i;
    }
    MainLoop::SetCurrent(nullptr);
}

// The sparse packet a sensor sends on entering sparse mode fills the host's zeroed store with the
// whole frame (up to the 93 wires 31 groups can carry), and with levels held close together the
// packets that follow, which hold left-out wires at their smallest value, never make a wire read
// above its level.
TEST(SimTest, WholeSparsePacketFillsTheStoreAndCloseLevelsSurvive)
{
    ManualLoop loop;
    MainLoop::SetCurrent(&loop);
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{24, 40}, std::pair{24, 41}, std::pair{60, 67}}) {
        SCOPED_TRACE(x + y);
        sim::TPanelConfig cfg;
        cfg.XWires = x, cfg.YWires = y, cfg.Split0 = x / 2;
        cfg.LevelLow = 160, cfg.LevelHigh = 190;
        sim::TPanel panel(cfg);
        std::vector<uint8_t> frame, wire = {0};
        panel.Scan(0, {}, frame);
        for (uint8_t v : frame) {
            EXPECT_GE(v, 160 - 6 - 5);  // drift and noise
            EXPECT_LE(v, 190 + 6 + 5);
        }
        sim::EncodeSparseWhole(frame, x, y, wire);
        ASSERT_LE(wire.size(), 1u + 127u + 2u);
        panel.Scan(10, {}, frame);
        const std::vector<uint8_t> second = frame;
        sim::EncodeSparse(frame, x, y, panel.Rise(), 8, 0, wire);
        wire.push_back(1);
        TNX7_SerialSensorA s(&loop);
        FrameLog log;
        s.OnScanPacket = log.Sink();
        s.DoReceive(wire.data(), static_cast<int>(wire.size()));
        ASSERT_EQ(log.Frames.size(), 2u);
        const size_t whole = std::min<size_t>(second.size(), 93);
        // A left-out wire keeps an older value or is held low: it may differ by the noise between
        // two scans, never read as wrapped round far above its level.
        for (size_t i = 0; i < whole; ++i)
            EXPECT_LE(TNX7_HistoryB::AsymDiff(log.Frames[1][i], second[i]), 8) << i;
    }
    MainLoop::SetCurrent(nullptr);
}

TEST(SimTest, RecordingFollowsTheLogFormat)
{
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path() / ("zt7-sim-" + std::to_string(::getpid()) + ".log");
    {
        sim::TLogWriter log;
        ASSERT_TRUE(log.Open(path.string()));
        log.Write(0, Bytes(10, 7));
        log.Write(0x01020315, Bytes(20, 9));
        log.Write(5, Bytes{});
    }
    std::ifstream in(path, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes want = Concat({{0, 0, 0, 0, 10}, Bytes(10, 7), {0x15, 0x03, 0x02, 0x01, 20}, Bytes(20, 9), {5, 0, 0, 0, 0}});
    EXPECT_EQ(all, want);
    fs::remove(path);
}

// --link must never take a path that holds somebody's file: only a stale link into /dev/pts (one
// an earlier run left behind, its terminal gone) may be replaced, and at exit only our own link is
// removed.
TEST(SimTest, LinkRefusesAPathThatIsNotItsOwnOldLink)
{
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/zt7-simlink-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    PtyMaster other;
    ASSERT_TRUE(other.Create()) << other.LastError();
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* Name;
        std::function<void(const fs::path&)> Make;  // what lies at the path beforehand
        bool Accepted;
    };
    const std::vector<Case> cases = {
        {"text file", [](const fs::path& p) { std::ofstream(p) << "my notes\n"; }, false},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, false},
        {"link to a file",
         [&](const fs::path& p) {
             std::ofstream(dir / "target.txt") << "keep\n";
             fs::create_symlink(dir / "target.txt", p);
         },
         false},
        {"stale terminal link", [](const fs::path& p) { fs::create_symlink("/dev/pts/9999", p); }, true},
        // Another simulator's link, its terminal still open: that one may be in use.
        {"live terminal link", [&](const fs::path& p) { fs::create_symlink(other.SlavePath(), p); }, false},
        {"nothing there", [](const fs::path&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path link = dir / "sensor";
        c.Make(link);
        const bool wasThere = fs::symlink_status(link).type() != fs::file_type::not_found;
        const std::string before = fs::is_regular_file(link) ? slurp(link) : "";
        const std::string cmd = std::string(ZT7_SIM_PATH) + " --quiet --duration 0.2 --link " + link.string() +
                                " > " + (dir / "out").string() + " 2> " + (dir / "err").string();
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        if (c.Accepted) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(dir / "err");
            EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "our link is removed at exit";
        } else {
            EXPECT_NE(WEXITSTATUS(status), 0);
            EXPECT_NE(slurp(dir / "err").find("exists"), std::string::npos) << slurp(dir / "err");
            ASSERT_TRUE(wasThere);
            EXPECT_TRUE(fs::exists(fs::symlink_status(link))) << "left in place";
            if (fs::is_regular_file(link)) {
                EXPECT_EQ(slurp(link), before);
            }
        }
        fs::remove_all(link);
    }
    EXPECT_EQ(slurp(dir / "target.txt"), "keep\n");
    fs::remove_all(dir);
}

// The line faults of long runs: raw and sparse in turn, garbage bursts, and the terminal hung up
// and made anew, which a host reading through --link finds again. Each is written to --events
// with the wall-clock time.
TEST(SimTest, LineFaultsForLongRunsAreMadeAndTold)
{
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/zt7-simfaults-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path link = dir / "sensor", events = dir / "events";
    const auto t0 = std::chrono::system_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(ZT7_SIM_PATH, ZT7_SIM_PATH, "--quiet", "--free-run", "--script", "tap", "--baud", "38400",
                "--duration", "4", "--link", link.c_str(), "--events", events.c_str(), "--switch-every", "0.5",
                "--garbage-every", "0.4", "--hangup-every", "1", "--hangup-for", "0.3", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // A host as the driver is: it reads through the link, and after a hang-up opens it again.
    int fd = -1, sessions = 0;
    size_t bytes = 0, bytesAfterReopen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3800);
    while (std::chrono::steady_clock::now() < end) {
        if (fd < 0) {
            fd = ::open(link.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) ++sessions;
        }
        if (fd >= 0) {
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                bytes += static_cast<size_t>(n);
                if (sessions > 1) bytesAfterReopen += static_cast<size_t>(n);
            } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
                // A hung-up terminal reads as the end of the file, or fails.
                ::close(fd);
                fd = -1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd >= 0) ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(sessions, 2) << "the host found the new terminal through the link";
    EXPECT_GT(bytesAfterReopen, 0u);
    EXPECT_GT(bytes, bytesAfterReopen);

    std::ifstream in(events);
    std::string line;
    std::map<std::string, int> seen;
    long long last = 0;
    const long long start =
        std::chrono::duration_cast<std::chrono::milliseconds>(t0.time_since_epoch()).count();
    std::string previous;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long ms = 0;
        std::string what, detail;
        fields >> ms >> what >> detail;
        EXPECT_GE(ms, last) << line;
        EXPECT_GE(ms, start - 1000) << "wall-clock milliseconds: " << line;
        last = ms;
        ++seen[what];
        if (what == "reopen") {
            EXPECT_EQ(previous, "hangup");
            EXPECT_EQ(detail.rfind("/dev/pts/", 0), 0u) << line;
        }
        if (what == "garbage") {
            EXPECT_GE(std::atoi(detail.c_str()), 16) << line;
        }
        previous = what == "hangup" || what == "reopen" ? what : previous;
    }
    for (const char* what : {"raw", "sparse", "garbage", "hangup", "reopen", "down", "up"})
        EXPECT_GE(seen[what], 1) << what;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
