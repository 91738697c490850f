// ZT7_DRIVER as a process: single instance, signals, crash and restart, commands through zt7ctl,
// first start, bad files. Each test has its own shared-memory namespace, lock folder and
// settings folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "driverrun.h"
#include "mouseacts.h"
#include "share/meminifile.h"
#include "testenv.h"

namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point t0) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

struct DriverProc : DriverRun {
    std::string Err(int n) const { return ErrText(n); }
    std::string Out(int n) const {
        return ReadWholeFile(run.File("driver" + std::to_string(n) + ".out"));
    }

    // Until the driver is master and has sent its first heartbeat. zt7ctl finds no master in the
    // blocks a killed predecessor left, and waits for a new master to finish starting (its
    // start values replace whatever those blocks held) before it reads.
    bool WaitUp(int ms = 15000) {
        auto t0 = Clock::now();
        while (MsSince(t0) < ms) {
            std::string out;
            if (Ctl({"get", "Status", "HeartBeat", "Int"}, &out) == 0 &&
                std::atoi(out.c_str()) >= 1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool NoMaster() { return Ctl({"get", "Status", "HeartBeat", "Int", "--timeout", "1"}) == 3; }
};

// Help and version on stdout; a bad option is named on stderr, with nothing on stdout.
TEST_F(DriverProc, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;  // contained in stdout
        const char* err;  // stderr, whole
    } cases[] = {
        {{"--help"}, 0, "--mouse=SINK", ""},
        {{"--version"}, 0, "ZT7.0.0.92", ""},
        {{"--mouse=tablet"},
         2,
         "",
         "ZT7_DRIVER: unknown mouse sink 'tablet' (use auto, uinput, xtest, log or none)\n"},
        {{"--mouse"}, 2, "", "ZT7_DRIVER: --mouse needs one of auto, uinput, xtest, log, none\n"},
        {{"--frobnicate"}, 2, "", "ZT7_DRIVER: unknown option '--frobnicate' (see --help)\n"},
        {{"--dir"}, 2, "", "ZT7_DRIVER: --dir needs a folder: --dir=DIR or --dir DIR\n"},
        {{"--dir="}, 2, "", "ZT7_DRIVER: --dir needs a folder: --dir=DIR or --dir DIR\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {ZT7_DRIVER_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(RunProgram(argv, Env(), out, err), c.code);
        if (*c.out)
            EXPECT_NE(out.find(c.out), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.err);
    }
}

TEST_F(DriverProc, FirstStartWritesDefaultsAndSecondInstanceLeaves) {
    auto first = StartDriver();
    ASSERT_TRUE(WaitUp());
    MemIniFile ini(dir.File("ZT7.INI"));
    EXPECT_EQ(ini.ReadString("General", "Product", ""), "Tactilo");
    EXPECT_EQ(ini.ReadString("Split", "Split1Int1", ""), "40");
    EXPECT_TRUE(ini.SectionExists("Calibrate"));
    EXPECT_NE(Err(0).find("mouse sink: log"), std::string::npos) << "says which sink and why";

    auto second = StartDriver();
    int code = -1;
    ASSERT_TRUE(second->Wait(3000, code)) << "a second driver leaves at once";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(first->Running());
    EXPECT_EQ(Err(1), "") << "silently";
}

TEST_F(DriverProc, SignalsShutDownCleanly) {
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        const int n = started;
        auto d = StartDriver();
        ASSERT_TRUE(WaitUp());
        d->Signal(signo);
        int code = -1;
        ASSERT_TRUE(d->Wait(5000, code));
        EXPECT_EQ(code, 0);
        EXPECT_NE(Err(n).find("stopped"), std::string::npos);
        EXPECT_TRUE(NoMaster()) << "the group is left without a master";
    }
}

TEST_F(DriverProc, KilledDriverRestartsAndTerminatesOnCommand) {
    auto d = StartDriver();
    ASSERT_TRUE(WaitUp());
    d->Signal(SIGKILL);
    int code = -1;
    ASSERT_TRUE(d->Wait(3000, code));

    auto again = StartDriver();
    ASSERT_TRUE(WaitUp())
        << "the lock and the shared blocks of the dead driver do not stand in the way";
    std::string out;
    ASSERT_EQ(Ctl({"get", "Comm", "ReqOpen", "Bool"}, &out), 0);
    EXPECT_EQ(out.substr(0, 1), "1");

    EXPECT_EQ(Ctl({"status", "Terminate"}), 0);
    ASSERT_TRUE(again->Wait(15000, code)) << "ends after the command; " << Err(1);
    EXPECT_EQ(code, 0);
    EXPECT_NE(Err(1).find("terminate command"), std::string::npos);
}

TEST_F(DriverProc, SaveAndLoadThroughCtl) {
    auto d = StartDriver();
    ASSERT_TRUE(WaitUp());
    // Dirty is recomputed every second only while a panel is attached, and published by the
    // heartbeat after that: allow a poll and a heartbeat.
    PanelSlave panel;
    ASSERT_TRUE(panel.Attached());
    auto dirtyBecomes = [&](const char* want) {
        auto t0 = Clock::now();
        std::string out;
        while (MsSince(t0) < 3500) {
            if (Ctl({"get", "Status", "Dirty", "Bool"}, &out) == 0 && out.substr(0, 1) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };
    ASSERT_EQ(Ctl({"set", "Output", "PressType", "Int", "2"}), 0);
    EXPECT_TRUE(dirtyBecomes("1")) << "a changed value differs from the file";
    ASSERT_EQ(Ctl({"status", "Save"}), 0);
    EXPECT_TRUE(dirtyBecomes("0"));
    EXPECT_EQ(MemIniFile(dir.File("ZT7.INI")).ReadString("Output", "PressTypeInt1", ""), "2");

    ASSERT_EQ(Ctl({"set", "Output", "PressType", "Int", "5"}), 0);
    EXPECT_TRUE(dirtyBecomes("1"));
    ASSERT_EQ(Ctl({"status", "Load"}), 0);
    EXPECT_TRUE(dirtyBecomes("0"));
    std::string out;
    ASSERT_EQ(Ctl({"get", "Output", "PressType", "Int"}, &out), 0);
    EXPECT_EQ(std::atoi(out.c_str()), 2) << "the file's value is back";
    d->Signal(SIGTERM);
    int code;
    EXPECT_TRUE(d->Wait(5000, code));
}

TEST_F(DriverProc, BadFilesAreReportedAndSurvived) {
    // A settings file of garbage, a folder in the way of the atomic write, a broken recording.
    WriteWholeFile(dir.File("ZT7.INI"), std::string("\x01\x02\xff\xfe not an ini [[[\n", 20));
    std::filesystem::create_directory(dir.File("ZT7.INI.tmp"));
    std::string log;
    log += std::string("\x00\x00\x00\x00\x10", 5) + std::string(16, '\x40');
    log += std::string("\x0a\x00\x00\x00\xc8", 5) + std::string(200, '\x40');  // 200 bytes: refused
    WriteWholeFile(dir.File("ZT7.LOG"), log);
    const std::string iniBefore = ReadWholeFile(dir.File("ZT7.INI"));

    auto d = StartDriver();
    ASSERT_TRUE(WaitUp());
    EXPECT_NE(Err(0).find("holds no settings"), std::string::npos);
    EXPECT_NE(Err(0).find("cannot write settings file"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(dir.File("ZT7.INI")), iniBefore) << "nothing half-written";

    // The good frame plays, the refused record ends the playback, and the driver lives on.
    ASSERT_EQ(Ctl({"status", "LogPlay", "--wait"}), 0);
    EXPECT_TRUE(PollUntil([&] { return !HoldsFileOpen(d->Pid(), dir.File("ZT7.LOG")); }, 10000))
        << "the playback ends at the refused record";
    const int before = HeartBeat();
    ASSERT_GE(before, 1);
    EXPECT_TRUE(PollUntil([&] { return HeartBeat() > before; }, 10000))
        << "still alive after the bad recording";
    d->Signal(SIGTERM);
    int code = -1;
    EXPECT_TRUE(d->Wait(5000, code));
    EXPECT_EQ(code, 0);
}

// A recording with touches plays back as clicks where the finger was, in order.
TEST_F(DriverProc, PlaybackOfARecordingClicksWhereTheFingerWas) {
    WriteWholeFile(dir.File("ZT7.INI"), ReadWholeFile(ZT7_DEMO_INI));
    std::string script;
    ASSERT_EQ(RunProgram({ZT7_SIM_PATH, "--offline", "--log", dir.File("ZT7.LOG"), "--script",
                          "tap", "--seed", "3", "--duration", "5"},
                         Env(), script),
              0);
    const auto taps = ParseScript(script);
    ASSERT_EQ(taps.size(), 4u) << script;  // at 0, 1.5, 3 and 4.5 s

    auto d = StartDriver();
    ASSERT_TRUE(WaitUp());
    ASSERT_EQ(Ctl({"status", "LogPlay", "--wait"}), 0);
    ASSERT_TRUE(HoldsFileOpen(d->Pid(), dir.File("ZT7.LOG"))) << "playing";
    ASSERT_TRUE(PollUntil([&] { return !HoldsFileOpen(d->Pid(), dir.File("ZT7.LOG")); }, 60000))
        << "the playback ends with the recording";
    d->Signal(SIGTERM);
    int code = -1;
    ASSERT_TRUE(d->Wait(5000, code));

    const auto strokes = Strokes(ParseActions(Out(0)));
    // The first tap comes while the untouched levels are still being learnt.
    ASSERT_EQ(strokes.size(), taps.size() - 1) << Out(0);
    for (size_t i = 0; i < strokes.size(); ++i) {
        EXPECT_TRUE(strokes[i].released) << "stroke " << i;
        EXPECT_TRUE(StrokeAtTap(strokes[i], taps[i + 1]))
            << "stroke " << i << " at " << strokes[i].moves.front().x << ","
            << strokes[i].moves.front().y;
    }
}

}  // namespace

namespace {

// A Save its sender saw delivered survives a SIGTERM that follows at once (a logout, systemctl
// --user stop): the shut-down carries it out. With --wait the file is written when zt7ctl returns.
TEST_F(DriverProc, DeliveredSaveSurvivesAnImmediateSigterm) {
    struct Case {
        const char* what;
        std::vector<std::string> save;
        const char* value;
        bool writtenOnReturn;
    } cases[] = {
        {"status Save", {"status", "Save"}, "555", false},
        {"status Save --wait", {"status", "Save", "--wait"}, "556", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = started;
        auto d = StartDriver();
        ASSERT_TRUE(WaitUp());
        ASSERT_EQ(Ctl({"set", "Sense", "FixedThreshold", "Float", c.value}), 0);
        ASSERT_EQ(Ctl(c.save), 0);
        auto inFile = [&] {
            return MemIniFile(dir.File("ZT7.INI")).ReadString("Sense", "FixedThresholdFlo1", "");
        };
        if (c.writtenOnReturn) {
            EXPECT_EQ(inFile(), c.value);
        }
        d->Signal(SIGTERM);
        int code = -1;
        ASSERT_TRUE(d->Wait(5000, code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(inFile(), c.value) << Err(n);
    }
}

}  // namespace
