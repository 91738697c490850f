// What the driver tells its user on stderr: the sensor link in words once per change, the
// settings that leave the pointer still (at start, in the status line, after every change), the
// raw reset diagnostics only with --verbose, and the settings a stop discards unsaved. First the
// words and the form in virtual time, then ZT7_DRIVER as a process with zt7ctl, the simulator
// and a client stopped while it holds a lock.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../share/shmtest.h"
#include "driver/app/driverapp.h"
#include "driver/app/driverlog.h"
#include "driver/link/usbhida.h"
#include "driver/link/usbsensor.h"
#include "driverrun.h"
#include "formfixture.h"
#include "platform/pty.h"
#include "share/meminifile.h"

namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point t0) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

TShareVarBase* VarOf(TShareVarPoly& vars, const std::string& name) {
    for (int i = 0; i < vars.GetCount(); ++i)
        if (vars.GetVar(i)->GetVarName() == name) return vars.GetVar(i);
    ADD_FAILURE() << "no variable " << name;
    return nullptr;
}

int Count(const std::vector<std::string>& lines, const std::string& start) {
    int n = 0;
    for (const std::string& l : lines)
        n += l.rfind(start, 0) == 0;
    return n;
}

// --- the words ---------------------------------------------------------------------------------

TEST(LinkWords, EachReportSaysWhereWhatAndTheFix) {
    TNodeAccess dialout;
    dialout.Path = "/dev/ttyS0";
    dialout.Exists = dialout.CharDevice = dialout.GroupWritable = true;
    dialout.Error = EACCES;
    dialout.Group = "dialout";
    TNodeAccess newMember = dialout;
    newMember.ListedInGroup = true;
    TNodeAccess plainFile;
    plainFile.Exists = true;
    plainFile.Error = EACCES;
    auto serial = [](TLinkEventKind kind, int error, const std::string& path = "/dev/ttyS0") {
        TLinkEvent e;
        e.Kind = kind;
        e.Port = ctComm1;
        e.Path = path;
        e.Error = error;
        return e;
    };
    auto usb = [](TLinkEventKind kind, int error) {
        TLinkEvent e;
        e.Kind = kind;
        e.Port = ctUsb;
        e.Path = kind == TLinkEventKind::NotFound ? "" : "/dev/hidraw3";
        e.Error = error;
        e.VendorID = 0x5A37;
        e.ProductID = 0x0007;
        return e;
    };
    struct Case {
        const char* what;
        TLinkEvent event;
        TNodeAccess access;
        std::string unavailable;
        std::string says;
    } cases[] = {
        {"serial open", serial(TLinkEventKind::Open, 0), {}, "", "COM1 (/dev/ttyS0) open"},
        {"serial refused, dialout node", serial(TLinkEventKind::OpenFailed, EACCES), dialout, "",
         "COM1 (/dev/ttyS0): permission denied — add yourself to the dialout group: sudo adduser "
         "anna dialout, then log out and in again; looking again once a second"},
        {"serial refused, group joined since the login", serial(TLinkEventKind::OpenFailed, EACCES),
         newMember, "",
         "COM1 (/dev/ttyS0): permission denied — you are in the dialout group since your last "
         "login: log out and in again; looking again once a second"},
        {"serial refused, no group to join", serial(TLinkEventKind::OpenFailed, EACCES), plainFile,
         "",
         "COM1 (/dev/ttyS0): permission denied — it is not a serial device: name the right one "
         "with ZT7_COM1; looking again once a second"},
        {"serial missing",
         serial(TLinkEventKind::OpenFailed, ENOENT),
         {},
         "",
         "COM1 (/dev/ttyS0): no such port — plug the adapter in, or name its device with "
         "ZT7_COM1 (e.g. ZT7_COM1=/dev/ttyUSB0); looking again once a second"},
        {"serial busy",
         serial(TLinkEventKind::OpenFailed, EBUSY),
         {},
         "",
         "COM1 (/dev/ttyS0): device or resource busy — another program holds it"},
        {"serial not a tty",
         serial(TLinkEventKind::OpenFailed, ENOTTY, "/tmp/notes.txt"),
         {},
         "",
         "COM1 (/tmp/notes.txt): not a serial device — name the right one with ZT7_COM1"},
        {"serial hang-up",
         serial(TLinkEventKind::HungUp, 0),
         {},
         "",
         "COM1 (/dev/ttyS0) hung up (adapter unplugged, or the other end closed); looking again "
         "once a second"},
        {"no USB sensor",
         usb(TLinkEventKind::NotFound, 0),
         {},
         "",
         "USB: no sensor found, looking once a second (for 5a37:0007"},
        {"USB unusable",
         usb(TLinkEventKind::NotFound, 0),
         {},
         "libhidapi-hidraw.so.0: missing",
         "USB: no sensor can be found: USB sensors are unavailable (libhidapi-hidraw.so.0: "
         "missing)"},
        {"USB open",
         usb(TLinkEventKind::Open, 0),
         {},
         "",
         "USB: sensor /dev/hidraw3 (5a37:0007) open"},
        {"USB refused",
         usb(TLinkEventKind::OpenFailed, EACCES),
         {},
         "",
         "USB: cannot open sensor /dev/hidraw3 (5a37:0007): permission denied — the udev rule "
         "60-zt7-sensor.rules gives the logged-in user access"},
    };
    for (const Case& c : cases) {
        TLinkWordsContext context;
        context.Access = c.access;
        context.User = "anna";
        context.UsbUnavailable = c.unavailable;
        context.UsbIds = "5a37:0007, 5a37:0017";
        const std::string text = LinkEventText(c.event, context);
        EXPECT_EQ(text.rfind(c.says, 0), 0u) << c.what << ": " << text;
    }
}

// --- the form in virtual time ------------------------------------------------------------------

// The form with the driver's log attached as ZT7_DRIVER attaches it, the USB reader's passes run
// by hand (one look every 100 ms of virtual time).
struct DriverLogForm : FormFixture {
    std::vector<std::string> said;
    std::unique_ptr<TDriverLog> log;

    void StartLogged(const std::string& ini, bool verbose) {
        WriteWholeFile(dir.File("ZT7.INI"), ini);
        Create();
        log = std::make_unique<TDriverLog>(verbose,
                                           [this](const std::string& l) { said.push_back(l); });
        log->Attach(*form, loop);
        Run(1200);
    }
    void TearDown() override {
        log.reset();
        FormFixture::TearDown();
    }
    TNX7_Bg_UsbHidA& Reader() { return form->NX7_CommsAXY.GetUsb().GetLink().GetThread(); }
    void Run(uint32_t ms) {
        Reader().SetIdleSleep(0);
        for (uint32_t t = 0; t < ms; t += 100) {
            Reader().DoPass();
            loop.Advance(100);
        }
    }
    static std::string With(std::string ini, const std::string& from, const std::string& to) {
        const size_t at = ini.find(from);
        if (at != std::string::npos) ini.replace(at, from.size(), to);
        return ini;
    }
};

// The shipped USB port with no sensor plugged in: one line says so, however long it lasts; the
// resets it causes every few seconds are shown only with --verbose.
TEST_F(DriverLogForm, MissingUsbSensorIsNamedOnce) {
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        TearDown();
        SetUp();
        said.clear();
        StartLogged(TestSettings(), verbose);
        Run(150000); // two and a half minutes
        EXPECT_EQ(Count(said, "USB: no sensor found, looking once a second"), 1);
        const int resets = Count(said, "AutoResetLoss ") + Count(said, "Comms ");
        if (verbose)
            EXPECT_GE(Count(said, "AutoResetLoss "), 10) << "the raw diagnostics, as they come";
        else
            EXPECT_EQ(resets, 0);
        EXPECT_GE(form->GetEventCount(), 20) << "the resets happen all the same";
    }
}

// Settings that leave the pointer still are said at start, shown in the status line with how to
// change them, and said again whenever a set or a Load changes them.
TEST_F(DriverLogForm, PointerNoticesFollowTheSettings) {
    const std::string still = With(With(TestSettings(), "EnabledBoo1=1", "EnabledBoo1=0"),
                                   "PressTypeInt1=4", "PressTypeInt1=0");
    StartLogged(still, false);
    const std::string outputOff =
        "mouse output off: the sensor is read but the pointer does not move - turn it on in the "
        "panel's mouse page (マウス), or: zt7ctl set Output Enabled Bool 1";
    const std::string pressOff =
        "press mode 0: no pointer output - choose a press mode in the "
        "panel's mouse page (マウス), or: zt7ctl set Output PressType Int 4";
    EXPECT_EQ(Count(said, outputOff), 1);
    EXPECT_EQ(Count(said, pressOff), 1);
    TDriverStatus status;
    std::string line = status.Line(*form);
    EXPECT_NE(line.find(" | mouse output off (panel: mouse page (マウス); zt7ctl set Output "
                        "Enabled Bool 1) | press mode 0: no pointer output (panel: mouse page "
                        "(マウス); zt7ctl set Output PressType Int 4)"),
              std::string::npos)
        << line;

    said.clear();
    VarOf(form->NX7_OutputXY.GetVars(), "Enabled")->SetValueBool(true);
    Run(2200);
    EXPECT_EQ(said,
              std::vector<std::string>{"still no pointer output: press mode 0: no pointer output"});
    said.clear();
    VarOf(form->NX7_OutputXY.GetVars(), "PressType")->SetValueInt(4);
    Run(2200);
    EXPECT_EQ(said, std::vector<std::string>{"the settings now let the pointer move"});
    line = status.Line(*form);
    EXPECT_EQ(line.find("no pointer output"), std::string::npos) << line;
    EXPECT_EQ(line.find("mouse output off"), std::string::npos) << line;

    // A Load of the file, which still has the output off: said again.
    said.clear();
    TShareVarBase* load = form->NX7_StatusXY.GetLoadVar();
    load->SetValueInt(load->GetValueInt() + 1);
    Run(2200);
    EXPECT_EQ(Count(said, outputOff), 1);
    EXPECT_EQ(Count(said, pressOff), 1);
    EXPECT_EQ(said.size(), 2u);
}

// The stop closes the link, which restarts processing: with --verbose that used to print more
// "Comms" lines after the stop was asked.
TEST_F(DriverLogForm, NoDiagnosticsOnceTheStopBegins) {
    StartLogged(TestSettings(), true);
    Feed(500);
    Command(form->NX7_StatusXY.GetResetVar());
    const int before = Count(said, "Comms ");
    EXPECT_GE(before, 1) << "a reset is a Comms line with --verbose";
    const int events = form->GetEventCount();
    form->ShutDown();
    EXPECT_GT(form->GetEventCount(), events) << "the stop restarts processing";
    EXPECT_EQ(Count(said, "Comms "), before);
}

// A stop names the settings changed since the last Save: they are discarded, not in silence.
TEST_F(DriverLogForm, StopNamesWhatItDiscards) {
    StartLogged(TestSettings(), false);
    VarOf(form->NX7_AutoThresholdXY.GetVars(), "FixedThreshold")->SetValueFloat(123.0f);
    VarOf(form->NX7_CommsAXY.GetShareVars(), "Baud")->SetValueInt(bt38400);
    Run(1200);
    said.clear();
    form->ShutDown();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0],
              "settings changed since the last Save are discarded, not saved: Sense "
              "FixedThreshold, Comm Baud (zt7ctl status Save --wait, or Save in the control "
              "panel, keeps them)");
    EXPECT_NE(MemIniFile(dir.File("ZT7.INI")).ReadString("Sense", "FixedThresholdFlo1", ""), "123");
}

// A serial sensor that is open but sends nothing (wrong port or speed, no power): said once, and
// said again when frames come.
TEST_F(DriverLogForm, OpenButSilentLinkIsSaidOnce) {
    PtyMaster sensor;
    ASSERT_TRUE(sensor.Create()) << sensor.LastError();
    setenv("ZT7_COM2", sensor.SlavePath().c_str(), 1);
    const std::string port = "COM2 (" + sensor.SlavePath() + ")";
    StartLogged(With(ReadWholeFile(ZT7_TEST_INI), "PortInt1=1", "PortInt1=2"), false);
    uint8_t polls[4096];
    for (int s = 0; s < 30; ++s) {
        Run(1000);
        sensor.Read(polls, sizeof polls);
    }
    EXPECT_EQ(Count(said, port + " open"), 1);
    EXPECT_EQ(Count(said, port + " is open but no scans arrive: is the sensor on this port and "
                              "powered, and is the speed (Comm Baud) the sensor's?"),
              1);
    for (int i = 0; i < 300; ++i) {
        panel.Scan(simTime, {}, frame);
        frame.push_back(0); // the packet delimiter
        sensor.Write(frame.data(), static_cast<int>(frame.size()));
        sensor.Read(polls, sizeof polls);
        loop.Advance(10);
        simTime += 10;
    }
    EXPECT_EQ(Count(said, port + ": frames arriving"), 1);
    unsetenv("ZT7_COM2");
}

// --- ZT7_DRIVER as a process -------------------------------------------------------------------

struct DriverLog : DriverRun {
    std::vector<std::string> Err(int n) const {
        std::vector<std::string> lines;
        std::string text = ErrText(n);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string l = text.substr(pos, end - pos);
            if (l.rfind("ZT7_DRIVER: ", 0) == 0) l.erase(0, 12);
            lines.push_back(l);
            pos = end + 1;
        }
        return lines;
    }
    // Until a line of driver n starts with text (at most ms).
    bool WaitErr(int n, const std::string& text, int ms = 10000) {
        const auto t0 = Clock::now();
        while (MsSince(t0) < ms) {
            if (Count(Err(n), text) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool WaitUp(int ms = 8000) {
        const auto t0 = Clock::now();
        while (MsSince(t0) < ms) {
            if (HeartBeat() >= 1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Terminate(ChildProcess& d) {
        EXPECT_EQ(Ctl({"status", "Terminate", "--wait"}), 0);
        int code = -1;
        ASSERT_TRUE(d.Wait(5000, code));
        EXPECT_EQ(code, 0);
    }
};

// A first start with the shipped settings (USB port, mouse output off, press mode 0) and no
// sensor: the log says what keeps the pointer still and how to change it, names the missing
// sensor once, shows no raw diagnostics, follows a change, and the stop names what it discards.
TEST_F(DriverLog, FirstStartTellsWhatANewUserNeeds) {
    auto d = StartDriver();
    ASSERT_TRUE(WaitUp());
    ASSERT_TRUE(WaitErr(0, "press mode 0: no pointer output - choose a press mode"));
    // Past the first loss reset of the absent link (4 s without scans, 2 s closed).
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    ASSERT_EQ(Ctl({"set", "Output", "Enabled", "Bool", "1"}), 0);
    ASSERT_EQ(Ctl({"set", "Sense", "FixedThreshold", "Float", "123"}), 0);
    ASSERT_TRUE(WaitErr(0, "still no pointer output: press mode 0: no pointer output"));
    Terminate(*d);

    const std::vector<std::string> log = Err(0);
    std::string all;
    for (const std::string& l : log)
        all += l + "\n";
    EXPECT_EQ(Count(log, "USB: no sensor"), 1) << all;
    EXPECT_EQ(Count(log, "mouse output off: the sensor is read but the pointer does not move - "
                         "turn it on in the panel's mouse page (マウス), or: zt7ctl set Output "
                         "Enabled Bool 1"),
              1)
        << all;
    EXPECT_EQ(Count(log, "Comms "), 0) << all;
    EXPECT_EQ(Count(log, "AutoReset"), 0) << all;
    EXPECT_EQ(Count(log, "settings changed since the last Save are discarded, not saved: Output "
                         "Enabled, Sense FixedThreshold ("),
              1)
        << all;
}

// Saved settings are not named at the stop; unsaved ones are, whatever stops the driver.
TEST_F(DriverLog, OnlyUnsavedSettingsAreNamedAtTheStop) {
    struct Case {
        const char* what;
        bool save;
        bool sigterm;
        int named;
    } cases[] = {
        {"saved, then Terminate", true, false, 0},
        {"not saved, then SIGTERM", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = started;
        auto d = StartDriver();
        ASSERT_TRUE(WaitUp());
        ASSERT_EQ(Ctl({"set", "Sense", "FixedThreshold", "Float", std::to_string(200 + n)}), 0);
        if (c.save) {
            ASSERT_EQ(Ctl({"status", "Save", "--wait"}), 0);
        }
        if (c.sigterm) {
            d->Signal(SIGTERM);
            int code = -1;
            ASSERT_TRUE(d->Wait(5000, code));
        } else {
            Terminate(*d);
        }
        EXPECT_EQ(Count(Err(n), "settings changed since the last Save are discarded, not saved: "
                                "Sense FixedThreshold ("),
                  c.named);
    }
}

// A serial sensor that is not there, then plugged in, then pulled: each state in words, once.
TEST_F(DriverLog, SerialPortStatesInWordsOncePerChange) {
    WriteWholeFile(dir.File("ZT7.INI"), ReadWholeFile(ZT7_TEST_INI)); // COM1
    const std::string port = "COM1 (" + run.File("sensor") + ")";
    auto d = StartDriver();
    ASSERT_TRUE(WaitErr(0, port + ": no such port — plug the adapter in, or name its device with "
                                  "ZT7_COM1 (e.g. ZT7_COM1=/dev/ttyUSB0)"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // two more tries
    ChildProcess sim;
    ASSERT_TRUE(
        sim.Start({ZT7_SIM_PATH, "--script", "tap", "--link", run.File("sensor"), "--quiet"}, Env(),
                  run.File("sim.out"), run.File("sim.err")));
    ASSERT_TRUE(WaitErr(0, port + " open"));
    sim.Signal(SIGTERM); // pulled out
    int code = -1;
    ASSERT_TRUE(sim.Wait(5000, code));
    ASSERT_TRUE(WaitErr(0, port + " hung up"));
    const auto t0 = Clock::now();
    while (MsSince(t0) < 5000 && Count(Err(0), port + ": no such port") < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Terminate(*d);

    std::vector<std::string> link;
    for (const std::string& l : Err(0))
        if (l.rfind("COM1 ", 0) == 0) link.push_back(l.substr(0, l.find(port) + port.size() + 10));
    const std::vector<std::string> expected = {port + ": no such ", port + " open",
                                               port + " hung up (", port + ": no such "};
    EXPECT_EQ(link, expected);
}

// A serial port this user may not open: the reason and the fix. The port is one of the dialout
// group, as /dev/ttyS0 is; the driver runs as a user outside that group. As root the test makes
// such a port (the same device as /dev/ttyS0) and runs the driver as nobody; otherwise it needs
// a /dev/ttyS0 this user is kept out of.
TEST_F(DriverLog, SerialPermissionDeniedNamesTheGroup) {
    std::vector<std::string> argv = {ZT7_DRIVER_PATH, "--dir=" + dir.Path(), "--mouse=log"};
    std::vector<std::string> env = {"ZT7_SHM_NAMESPACE=" + ns.Name(),
                                    "XDG_RUNTIME_DIR=" + run.Path(), "ZT7_NO_PRIORITY=1"};
    std::string node = "/dev/ttyS0", group;
    if (geteuid() == 0) {
        const struct group* g = getgrnam("dialout");
        const char* setpriv = "/usr/bin/setpriv";
        if (!g || access(setpriv, X_OK) != 0) GTEST_SKIP() << "no dialout group or no setpriv";
        node = run.File("ttyS0");
        if (mknod(node.c_str(), S_IFCHR | 0660, makedev(4, 64)) != 0 ||
            chown(node.c_str(), 0, g->gr_gid) != 0 || chmod(node.c_str(), 0660) != 0)
            GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
        group = g->gr_name;
        chmod(run.Path().c_str(), 0777);
        chmod(dir.Path().c_str(), 0777);
        argv.insert(argv.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
        std::string out;
        std::vector<std::string> version = argv;
        version.resize(5);
        version.push_back("--version");
        if (RunProgram(version, env, out) != 0)
            GTEST_SKIP() << "the driver cannot run as nobody from here: " << out;
    } else {
        const TNodeAccess a = ProbeNode(node);
        if (!a.Exists || !a.CharDevice || a.ReadWrite || a.Error != EACCES || a.Group.empty() ||
            !a.GroupWritable)
            GTEST_SKIP() << "no serial port here that this user is kept out of by its group";
        group = a.Group;
    }
    env.push_back("ZT7_COM1=" + node);
    WriteWholeFile(dir.File("ZT7.INI"), ReadWholeFile(ZT7_TEST_INI)); // COM1
    chmod(dir.File("ZT7.INI").c_str(), 0666);
    ChildProcess d;
    ASSERT_TRUE(d.Start(argv, env, run.File("driver0.out"), run.File("driver0.err")));
    started = 1;
    const std::string says = "COM1 (" + node + "): permission denied — add yourself to the " +
                             group + " group: sudo adduser ";
    EXPECT_TRUE(WaitErr(0, says)) << ReadWholeFile(run.File("driver0.err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // two more tries
    d.Signal(SIGTERM);
    int code = -1;
    EXPECT_TRUE(d.Wait(5000, code));
    EXPECT_EQ(Count(Err(0), "COM1 ("), 1) << "said once";
}

// A client stopped (Ctrl-Z, a debugger) while it holds a variable's lock does not stall the
// driver: the heartbeat steps on, frames are processed, and another client's set of that very
// variable goes through, all while the holder stays stopped; nothing is broken after it resumes.
TEST_F(DriverLog, ClientStoppedHoldingALockStallsNothing) {
    WriteWholeFile(dir.File("ZT7.INI"), ReadWholeFile(ZT7_TEST_INI)); // COM1
    ChildProcess sim;
    ASSERT_TRUE(
        sim.Start({ZT7_SIM_PATH, "--script", "hold", "--link", run.File("sensor"), "--quiet"},
                  Env(), run.File("sim.out"), run.File("sim.err")));
    for (int i = 0; i < 200 && !std::filesystem::exists(run.File("sensor")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto d = StartDriver({"--verbose"});
    ASSERT_TRUE(WaitUp());
    ASSERT_TRUE(WaitErr(0, "link COM1 open and receiving"));

    Peer holder({ZT7_SHARE_PEER});
    ASSERT_EQ(holder.Cmd("add Sense FixedThreshold Float 1"), "0");
    holder.Cmd("active 1");
    ASSERT_EQ(holder.Cmd("holdvar 0"), "held");
    ASSERT_EQ(kill(holder.Pid(), SIGSTOP), 0);
    auto stopped = [&] {
        const std::string stat = ReadWholeFile("/proc/" + std::to_string(holder.Pid()) + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T';
    };
    for (int i = 0; i < 200 && !stopped(); ++i) // the stop lands a moment later
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(stopped());

    // The heartbeat steps on, three times. Sampled from the moment of the stop, the longest
    // pause between two steps is the figure of the stall (one bounded wait at most).
    const size_t linesBefore = Err(0).size();
    const int beat0 = HeartBeat();
    int beat = beat0, longest = 0;
    auto last = Clock::now();
    const auto t0 = Clock::now();
    while (beat < beat0 + 3 && MsSince(t0) < 20000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int b = HeartBeat();
        if (b != beat) {
            longest = std::max(longest, MsSince(last));
            last = Clock::now();
            beat = b;
        }
    }
    EXPECT_GE(beat, beat0 + 3) << "the heartbeat stalls";

    // Another client sets the held variable and reads it back.
    ASSERT_EQ(Ctl({"set", "Sense", "FixedThreshold", "Float", "222"}), 0);
    std::string value;
    ASSERT_EQ(Ctl({"get", "Sense", "FixedThreshold", "Float"}, &value), 0);
    EXPECT_EQ(std::atof(value.c_str()), 222.0) << value;
    EXPECT_TRUE(stopped()) << "all of this while the holder stays stopped";

    // Every status line meanwhile counts more frames processed.
    std::vector<unsigned long long> frames;
    const std::vector<std::string> log = Err(0);
    for (size_t i = linesBefore; i < log.size(); ++i) {
        const size_t at = log[i].find("| frames ");
        if (at != std::string::npos) frames.push_back(std::stoull(log[i].substr(at + 9)));
    }
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i], frames[i - 1]) << "status line " << i << ": no frames processed";
    std::printf("longest heartbeat pause with the holder stopped: %d ms (steps every 1000 ms)\n",
                longest);
    RecordProperty("LongestHeartBeatPauseMs", longest);

    // Resumed: it lets go; the value stands and the lock serves everyone again.
    ASSERT_EQ(kill(holder.Pid(), SIGCONT), 0);
    holder.Cmd("release");
    EXPECT_EQ(holder.Cmd("get 0 0"), "222");
    ASSERT_EQ(Ctl({"set", "Sense", "FixedThreshold", "Float", "333"}), 0);
    ASSERT_EQ(Ctl({"get", "Sense", "FixedThreshold", "Float"}, &value), 0);
    EXPECT_EQ(std::atof(value.c_str()), 333.0) << value;
    holder.Cmd("active 0");
    Terminate(*d);
    sim.Signal(SIGTERM);
    int code = -1;
    sim.Wait(5000, code);
}

} // namespace
