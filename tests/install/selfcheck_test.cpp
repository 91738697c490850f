// ZT7_DRIVER --check: on this machine as it is, with the simulator on a pty, with a serial node
// the user may not open, with HID devices of the fake backend, and the settings that leave the
// pointer still.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>

#include "driver/app/selfcheck.h"
#include "driver/link/fakehid.h"
#include "driver/link/usbhida.h"
#include "installtest.h"
#include "platform/pty.h"
#include "share/meminifile.h"

using namespace zt7test;

namespace {

std::vector<std::string> BaseEnv(const std::string& home, const std::string& ns) {
    return {"PATH=/usr/bin:/bin", "HOME=" + home, "ZT7_SHM_NAMESPACE=" + ns, "ZT7_NO_PRIORITY=1"};
}

std::string Namespace(const char* what) {
    return "zt7chk-" + std::to_string(::getpid()) + "-" + what;
}

// Whether any HID device of the sensor's table is present on this machine.
bool SensorPresent() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/hidraw", ec)) {
        const std::string uevent = ReadText(e.path().string() + "/device/uevent");
        for (const TUsbDeviceID& id : TNX7_Bg_UsbHidA::DeviceTable()) {
            char want[32];
            std::snprintf(want, sizeof want, "%08X:%08X", id.VendorID, id.ProductID);
            if (uevent.find(want) != std::string::npos) return true;
        }
    }
    return false;
}

// The shipped defaults on a machine without /dev/uinput, a display or a sensor: every missing
// piece is named, and the exit status says the driver cannot do its job.
TEST(SelfCheck, ThisMachineAsItIs) {
    Scratch s;
    const std::string home = s.UserFolder("home");
    std::string out;
    const int code = RunToEnd({s.Copy(ZT7_DRIVER_PATH), "--check", "--dir", home + "/settings"},
                              BaseEnv(home, Namespace("bare")), s.Path() + "/check.out", out);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("ok    settings folder: " + home + "/settings does not exist yet"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("is not there yet: the driver writes its built-in defaults"),
              std::string::npos)
        << out;
    if (!fs::exists("/dev/uinput")) {
        EXPECT_NE(out.find("uinput: /dev/uinput is missing (load the module: sudo modprobe uinput"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("FAIL  mouse: no mouse input can reach the desktop"), std::string::npos)
            << out;
    }
    if (!SensorPresent()) {
        EXPECT_NE(out.find("FAIL  port: USB (port 9): no USB sensor found (looked for 5a37:0007, "
                           "5a37:0017)"),
                  std::string::npos)
            << out;
    }
    EXPECT_NE(out.find("XTest: DISPLAY is not set"), std::string::npos) << out;
    // The shipped defaults leave the pointer still, and the check says how to change that.
    EXPECT_NE(out.find("FAIL  settings: mouse output off"), std::string::npos) << out;
    EXPECT_NE(out.find("zt7ctl set Output Enabled Bool 1"), std::string::npos) << out;
    EXPECT_NE(out.find("FAIL  settings: press mode 0: no pointer output"), std::string::npos)
        << out;
    EXPECT_NE(out.find("note  driver: no ZT7_DRIVER running for this user"), std::string::npos)
        << out;
    EXPECT_NE(out.find("the pointer will not move until they are fixed"), std::string::npos) << out;
    // Looking is all it does: no folder made, no settings written.
    EXPECT_FALSE(fs::exists(home + "/settings"));
}

// The simulator on a pty as COM1 with ready settings and the log sink: a working set-up, and a
// running driver is noticed.
TEST(SelfCheck, SimulatorOnAPtyWithTheLogSink) {
    Scratch s;
    const std::string home = s.UserFolder("home");
    const std::string settings = s.UserFolder("settings");
    fs::copy_file(ZT7_DEMO_INI, settings + "/ZT7.INI");
    ::chmod((settings + "/ZT7.INI").c_str(), 0644);
    const std::string ns = Namespace("sim");
    const std::string link = home + "/sensor";
    Program sim;
    const std::string driverPath = s.Copy(ZT7_DRIVER_PATH);
    ASSERT_TRUE(sim.Start({s.Copy(ZT7_SIM_PATH), "--link", link, "--quiet", "--duration", "60"},
                          BaseEnv(home, ns), s.Path() + "/sim.out", s.Path()));
    ASSERT_TRUE(Eventually([&] { return fs::exists(link); }, 10000)) << sim.Output();

    std::vector<std::string> env = BaseEnv(home, ns);
    env.push_back("ZT7_COM1=" + link);
    std::string out;
    int code = RunToEnd({driverPath, "--check", "--mouse=log", "--dir", settings}, env,
                        s.Path() + "/check.out", out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("ok    port: COM1: " + link + " can be opened for reading and writing"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ok    mouse: --mouse=log"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("all set: the driver can read the sensor and print the mouse actions on "
                       "stdout (--mouse=log: the desktop pointer does not move"),
              std::string::npos)
        << out;

    // With the driver running on it, the check says so and still passes.
    Program driver;
    ASSERT_TRUE(driver.Start({driverPath, "--mouse=log", "--dir", settings}, env,
                             s.Path() + "/driver.out", s.Path()));
    ASSERT_TRUE(Eventually([&] { return !DriverLockFree(ns); }, 10000)) << driver.Output();
    code = RunToEnd({driverPath, "--check", "--mouse=log", "--dir", settings}, env,
                    s.Path() + "/check2.out", out);
    driver.Kill();
    sim.Kill();
    EndNamespace(ns);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("ok    driver: a ZT7_DRIVER is running for this user (ZT7_SHM_NAMESPACE=" +
                       ns + ")"),
              std::string::npos)
        << out;
}

// A serial node of the dialout group, as /dev/ttyS* and /dev/ttyUSB* are on Debian, and a user
// outside it: the check names the group and the command that fixes it.
TEST(SelfCheck, SerialPortOfTheDialoutGroup) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to give a terminal to the dialout group";
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "no dialout group on this machine";
    PtyMaster pty;
    ASSERT_TRUE(pty.Create()) << pty.LastError();
    ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0660), 0);
    Scratch s;
    const std::string home = s.UserFolder("home");
    const std::string settings = s.UserFolder("settings");
    fs::copy_file(ZT7_DEMO_INI, settings + "/ZT7.INI");
    ::chmod((settings + "/ZT7.INI").c_str(), 0644);
    std::vector<std::string> env = BaseEnv(home, Namespace("dialout"));
    env.push_back("ZT7_COM1=" + pty.SlavePath());
    std::string out;
    const int code =
        RunToEnd({s.Copy(ZT7_DRIVER_PATH), "--check", "--mouse=log", "--dir", settings}, env,
                 s.Path() + "/check.out", out);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("FAIL  port: COM1: " + pty.SlavePath() +
                       ": Permission denied - add yourself to the dialout group: sudo adduser "
                       "nobody dialout, then log out and in again"),
              std::string::npos)
        << out;
}

// A pseudo-terminal whose slave is still locked: opening it gives EIO, as a /dev/ttyS* with no
// UART behind it does.
class LockedPty {
  public:
    LockedPty() {
        FFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0 || ::grantpt(FFd) != 0) return;
        if (const char* name = ::ptsname(FFd)) FSlave = name;
    }
    ~LockedPty() {
        if (FFd >= 0) ::close(FFd);
    }
    LockedPty(const LockedPty&) = delete;
    LockedPty& operator=(const LockedPty&) = delete;
    const std::string& SlavePath() const { return FSlave; }

  private:
    int FFd = -1;
    std::string FSlave;
};

// Gives a terminal to the programs' user (it is the tests' own unless they are root).
bool HandToProgramUser(const std::string& node) {
    return !RunningAsRoot() || ::chown(node.c_str(), kNobody, kNobody) == 0;
}

std::string Replaced(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

// With ready settings, the verdict promises a moving pointer only where a sink reaches the
// desktop, and the serial node is opened for real: a node with nothing behind it, or one that is
// no terminal, fails with the fix.
TEST(SelfCheck, VerdictFollowsWhatTheDriverCanDo) {
    enum class Node { Pty, DevNull, Locked };
    struct Case {
        const char* name;
        const char* mouse; // --mouse, empty: auto
        Node node;
        bool readOnlySettings;
        bool wayland; // an X display with XTest, and WAYLAND_DISPLAY set
        int code;
        std::vector<std::string> lines; // {node}, {settings}, {display} stand for this run's
        const char* verdict;            // the last line
    };
    const char* oneProblem = "1 problem (FAIL above): the pointer will not move until it is fixed";
    const Case cases[] = {
        {"mouse actions dropped",
         "none",
         Node::Pty,
         false,
         false,
         1,
         {"ok    port: COM1: {node} can be opened for reading and writing",
          "FAIL  mouse: --mouse=none: mouse actions are dropped, the pointer cannot move - leave "
          "--mouse out"},
         oneProblem},
        {"mouse actions printed",
         "log",
         Node::Pty,
         false,
         false,
         0,
         {"ok    mouse: --mouse=log: actions are printed on stdout, the desktop pointer does not "
          "move"},
         "all set: the driver can read the sensor and print the mouse actions on stdout "
         "(--mouse=log: the desktop pointer does not move; leave --mouse out for uinput or "
         "XTest)"},
        {"XTest chosen in a Wayland session",
         "xtest",
         Node::Pty,
         false,
         true,
         0,
         {"ok    XTest: X display {display} accepts XTest input",
          "note  Wayland: this is a Wayland session: XTest reaches only X11 (XWayland) windows"},
         "all set: the driver can read the sensor and move the pointer over X11 (XWayland) "
         "windows only: native Wayland windows get no input until /dev/uinput is writable (see "
         "above)"},
        {"XTest picked in a Wayland session",
         "",
         Node::Pty,
         false,
         true,
         0,
         {"note  mouse: the driver will use XTest on {display} (native Wayland windows get no "
          "input: make /dev/uinput writable, see above)"},
         "all set: the driver can read the sensor and move the pointer over X11 (XWayland) "
         "windows only: native Wayland windows get no input until /dev/uinput is writable (see "
         "above)"},
        {"settings folder not writable",
         "log",
         Node::Pty,
         true,
         false,
         1,
         {"FAIL  settings folder: {settings} is not writable: settings would be lost at exit - "
          "make it writable or give another folder with --dir"},
         oneProblem},
        {"serial node that is no terminal",
         "log",
         Node::DevNull,
         false,
         false,
         1,
         {"FAIL  port: COM1: /dev/null is not a serial port (Inappropriate ioctl for device) - "
          "name the sensor's port with ZT7_COMn (e.g. ZT7_COM1=/dev/ttyUSB0)"},
         oneProblem},
        {"serial node with nothing behind it",
         "log",
         Node::Locked,
         false,
         false,
         1,
         {"FAIL  port: COM1: {node}: Input/output error - no serial hardware answers at this "
          "node: name the port the sensor is on with ZT7_COMn"},
         oneProblem},
    };
    const bool haveX = OnPath("Xvfb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wayland && !haveX) {
            std::printf("[   NOTE   ] %s: not checked, Xvfb is not installed\n", c.name);
            continue;
        }
        Scratch s;
        const std::string home = s.UserFolder("home");
        const std::string settings =
            c.readOnlySettings ? s.ReadOnlyFolder("settings") : s.UserFolder("settings");
        ::chmod(settings.c_str(), 0755);
        fs::copy_file(ZT7_DEMO_INI, settings + "/ZT7.INI");
        ::chmod((settings + "/ZT7.INI").c_str(), 0644);
        if (c.readOnlySettings) ::chmod(settings.c_str(), RunningAsRoot() ? 0755 : 0555);

        PtyMaster pty;
        LockedPty locked;
        std::string node = "/dev/null";
        if (c.node == Node::Pty) {
            ASSERT_TRUE(pty.Create()) << pty.LastError();
            node = pty.SlavePath();
        } else if (c.node == Node::Locked) {
            ASSERT_FALSE(locked.SlavePath().empty());
            node = locked.SlavePath();
        }
        if (c.node != Node::DevNull) {
            ASSERT_TRUE(HandToProgramUser(node));
        }

        std::vector<std::string> env = BaseEnv(home, Namespace("verdict"));
        env.push_back("ZT7_COM1=" + node);
        std::optional<XServer> x;
        if (c.wayland) {
            x.emplace();
            ASSERT_FALSE(x->Display().empty()) << "Xvfb did not start";
            env.push_back("DISPLAY=" + x->Display());
            env.push_back("WAYLAND_DISPLAY=wayland-zt7-test");
        }
        std::vector<std::string> argv = {s.Copy(ZT7_DRIVER_PATH), "--check", "--dir", settings};
        if (*c.mouse) argv.push_back(std::string("--mouse=") + c.mouse);
        std::string out;
        const int code = RunToEnd(argv, env, s.Path() + "/check.out", out);
        if (!*c.mouse && out.find("ok    uinput:") != std::string::npos) {
            std::printf("[   NOTE   ] %s: not checked, /dev/uinput is writable here\n", c.name);
            continue;
        }
        const std::map<std::string, std::string> values = {
            {"{node}", node}, {"{settings}", settings}, {"{display}", x ? x->Display() : ""}};
        EXPECT_EQ(code, c.code) << out;
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find(Replaced(line, values)), std::string::npos)
                << "missing: " << Replaced(line, values) << "\n"
                << out;
        const size_t last = out.find_last_of('\n', out.size() - 2);
        EXPECT_EQ(out.substr(last == std::string::npos ? 0 : last + 1),
                  c.verdict + std::string("\n"))
            << out;
    }
}

// HID devices through the fake backend: a matching node without access fails with the fix, an
// openable one passes, none at all is named as missing.
TEST(SelfCheck, UsbSensorAccess) {
    Scratch s;
    const std::string settings = s.UserFolder("settings");
    WriteText(settings + "/ZT7.INI",
              "[Comm]\r\nPortInt1=9\r\nReqOpenBoo1=1\r\n[Output]\r\nEnabledBoo1=1\r\n"
              "PressTypeInt1=4\r\n");
    ::unsetenv("ZT7_USB_IDS");
    struct Case {
        const char* name;
        bool plugged;
        int openError;
        const char* line;
        int failures;
    };
    const Case cases[] = {
        {"no access", true, EACCES,
         "FAIL  USB: sensor /dev/hidraw-fake3 (5a37:0007) cannot be opened: Permission denied - "
         "install the udev rule 60-zt7-sensor.rules",
         2},
        {"openable", true, 0, "ok    USB: sensor /dev/hidraw-fake3 (5a37:0007) can be opened", 0},
        {"not plugged", false, 0, "FAIL  port: USB (port 9): no USB sensor found", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeHidBackend fake;
        fake.AddDevice("/dev/hidraw-other", 0x046d, 0xc52b); // a receiver that is not ours
        fake.AddDevice("/dev/hidraw-fake3", TNX7_Bg_UsbHidA::DefaultVendorID,
                       TNX7_Bg_UsbHidA::DefaultProductID);
        fake.SetPresent("/dev/hidraw-fake3", c.plugged);
        fake.SetOpenError("/dev/hidraw-fake3", c.openError);
        TSelfCheckOptions o;
        o.Directory = settings;
        o.Mouse = "log";
        o.Hid = &fake;
        const TSelfCheckReport r = RunSelfCheck(o);
        const std::string text = r.Text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(text.find("hidraw-other"), std::string::npos) << text;
        EXPECT_EQ(r.Failures(), c.failures) << text;
        EXPECT_EQ(fake.OpenAttempts("/dev/hidraw-other"), 0);
    }
}

// Which settings leave the pointer still, each named with its fix.
TEST(SelfCheck, SettingsThatLeaveThePointerStill) {
    struct Case {
        const char* ini;
        std::vector<std::string> named; // one line each, in this order
    };
    const Case cases[] = {
        {"[Comm]\nPortInt1=1\nReqOpenBoo1=1\n[Output]\nEnabledBoo1=1\nPressTypeInt1=4\n", {}},
        {"[Comm]\nPortInt1=9\n[Output]\nEnabledBoo1=1\nPressTypeInt1=1\n", {}},
        {"[Comm]\nPortInt1=9\n[Output]\nEnabledBoo1=0\nPressTypeInt1=0\n",
         {"mouse output off", "press mode 0: no pointer output"}},
        {"[Comm]\nPortInt1=0\nReqOpenBoo1=0\n[Output]\nEnabledBoo1=1\nPressTypeInt1=7\n",
         {"no sensor port selected (Comm Port 0)", "the link is asked to stay closed",
          "press mode 7: no pointer output"}},
        // A port number past USB is no port at all.
        {"[Comm]\nPortInt1=12\n[Output]\nEnabledBoo1=1\nPressTypeInt1=6\n",
         {"no sensor port selected (Comm Port 12)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        MemIniFile ini;
        ini.SetText(c.ini);
        const std::vector<TCheckLine> lines = CheckPointerSettings(ini);
        ASSERT_EQ(lines.size(), c.named.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].State, TCheckState::Fail);
            EXPECT_EQ(lines[i].Text.rfind(c.named[i], 0), 0u) << lines[i].Text;
            EXPECT_NE(lines[i].Text.find("zt7ctl set"), std::string::npos) << lines[i].Text;
        }
    }
}

// A machine whose hidapi library is unusable, found first through LD_LIBRARY_PATH: one without
// the hid_* functions, and one that cannot be loaded at all. The driver says at start that USB
// sensors are unavailable and why, and so does the check.
TEST(SelfCheck, UnusableHidapiIsNamedAtStart) {
    struct Case {
        const char* name;
        bool stub;       // the stub library without hid_*; else files that are no library
        const char* why; // {lib} stands for the library folder
    };
    const Case cases[] = {
        {"library lacks the functions", true,
         "libhidapi-hidraw.so.0 lacks the functions the driver needs: install a newer "
         "libhidapi-hidraw0"},
        {"library cannot be loaded", false,
         "the hidapi library is missing ({lib}/libhidapi-hidraw.so.0: file too short): install "
         "the libhidapi-hidraw0 package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const std::string home = s.UserFolder("home");
        const std::string settings = s.UserFolder("settings");
        const std::string ns = Namespace("nohid");
        const std::string driverPath = s.Copy(ZT7_DRIVER_PATH);
        const std::string lib = s.Path() + "/bin";
        if (c.stub) {
            s.Copy(ZT7_STUB_HIDAPI);
        } else {
            // Both names the driver tries, so that a libhidapi-dev on the machine is not found.
            WriteText(lib + "/libhidapi-hidraw.so.0", "");
            WriteText(lib + "/libhidapi-hidraw.so", "");
        }
        const std::string why = Replaced(c.why, {{"{lib}", lib}});
        std::vector<std::string> env = BaseEnv(home, ns);
        env.push_back("LD_LIBRARY_PATH=" + lib);
        std::string out;
        RunToEnd({driverPath, "--check", "--dir", settings}, env, s.Path() + "/check.out", out);
        EXPECT_NE(out.find("FAIL  port: USB (port 9): USB sensors are unavailable: " + why),
                  std::string::npos)
            << out;

        Program driver;
        ASSERT_TRUE(driver.Start({driverPath, "--mouse=none", "--dir", settings}, env,
                                 s.Path() + "/driver.out", s.Path()));
        const bool said = Eventually(
            [&] {
                return driver.Output().find("USB sensors (port 9) are unavailable") !=
                       std::string::npos;
            },
            10000);
        driver.Kill();
        EndNamespace(ns);
        const std::string log = driver.Output();
        EXPECT_TRUE(said) << log;
        EXPECT_NE(log.find("ZT7_DRIVER: USB sensors (port 9) are unavailable: " + why +
                           "; serial ports COM1-COM8 still work"),
                  std::string::npos)
            << log;
    }
}

} // namespace
