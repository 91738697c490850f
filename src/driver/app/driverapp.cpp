#include "driver/app/driverapp.h"

#include <cstdio>
#include <memory>

#include "driver/app/driverlog.h"
#include "driver/app/processfrm.h"
#include "platform/hidbackend.h"
#include "platform/mainloop.h"
#include "platform/mousesink.h"
#include "platform/nativeloop.h"
#include "platform/signals.h"
#include "platform/settingsfolder.h"
#include "platform/singleinstance.h"
#include "platform/spawn.h"

namespace {

void LogLine(const std::string& line) {
    // stderr, one line per message, no time stamp: journald adds its own.
    std::fprintf(stderr, "ZT7_DRIVER: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string PortName(TCommType port) {
    if (port >= ctComm1 && port <= ctComm8) return "COM" + std::to_string(static_cast<int>(port));
    if (port == ctUsb) return "USB";
    return "none";
}

}  // namespace

std::string TDriverStatus::Line(TNX7_ProcessForm& form) {
    TNX7_CommsB& link = form.NX7_CommsAXY;
    // The link as it is now: its device open this moment, and scans arriving since the last line.
    const bool open = link.GetDevOpenNow();
    const uint64_t scans = link.GetScanCount();
    const bool receiving = open && scans != FLastScans;
    FLastScans = scans;
    std::string state = open ? "open" : "closed";
    if (form.GetUniformFrames())
        state += ", frames carry one value on every wire (sensor or cable fault)";
    else if (receiving)
        state += " and receiving";
    std::string axes;
    for (int axis = 0; axis < 2; ++axis)
        if (int n = form.GetLongAxis(axis))
            axes += std::string(" | ") + (axis ? "Y" : "X") + " axis has " + std::to_string(n) +
                    " wires: at most 64 are processed, check the Split settings";
    char buf[640];
    std::snprintf(
        buf, sizeof buf,
        "link %s %s, %d scans/s, frame %d bytes | touch level %.0f, press level %.0f | "
        "frames %llu, mouse actions %llu | resets %d%s%s%s",
        PortName(link.GetPort()).c_str(), state.c_str(), link.GetRate(), link.GetLength(),
        static_cast<double>(form.NX7_AutoThresholdXY.GetTouchThreshold()),
        static_cast<double>(form.NX7_AutoThresholdXY.GetPressThreshold()),
        static_cast<unsigned long long>(form.GetFrameCount()),
        static_cast<unsigned long long>(form.GetMouseCount()), form.GetEventCount(),
        form.GetCaption().empty() ? "" : ", last ", form.GetCaption().c_str(), axes.c_str());
    // Settings that leave the pointer still, with how to change them, while they hold.
    return buf + TDriverLog::PointerStatus(form);
}

std::string DriverVersion() {
    return "ZT7_DRIVER ZT7.0.0.92";
}

std::string DriverUsage() {
    return "Usage: ZT7_DRIVER [options]\n"
           "Touch-screen driver: reads the sensor, moves the pointer and clicks.\n"
           "Runs in the foreground until told to stop (control panel, zt7ctl, SIGTERM or Ctrl-C);\n"
           "only one driver runs per user: a second one exits at once with status 0.\n"
           "\n"
           "  --dir=DIR, --dir DIR\n"
           "                   settings folder holding ZT7.INI and ZT7.LOG; default: the\n"
           "                   folder of this program where it is writable (build tree,\n"
           "                   portable copy), else $XDG_CONFIG_HOME/zt7 (~/.config/zt7)\n"
           "  --mouse=SINK, --mouse SINK\n"
           "                   where mouse input goes: auto (default), uinput, xtest, log, none\n"
           "                   auto: uinput when /dev/uinput is writable, else xtest when DISPLAY\n"
           "                   is set, else log; log prints one line per action on stdout\n"
           "  -v, --verbose, -f, --foreground\n"
           "                   print the link state, scan rate, touch levels and resets every\n"
           "                   second, and each restart of the processing as it happens (the\n"
           "                   Comms and AutoReset lines)\n"
           "  --check          check this machine and the settings: settings folder, the\n"
           "                   sensor's port and its permissions, a mouse sink reaching the\n"
           "                   desktop, settings that leave the pointer still; one line each\n"
           "                   with the fix\n"
           "  -h, --help       show this text\n"
           "  -V, --version    show the version\n"
           "Every option with a value takes it as --opt VALUE or --opt=VALUE.\n"
           "\n"
           "Messages go to stderr. Serial port COMn is /dev/ttyS<n-1> unless ZT7_COM<n> names\n"
           "another device; ZT7_SHM_NAMESPACE keeps a separate set of shared variables (tests).\n"
           "\n"
           "Exit status: 0 stopped as asked, or another driver already runs; 1 the settings\n"
           "folder cannot be used; 2 bad command line, or no mouse sink could be opened.\n"
           "With --check: 0 all is set, 1 something to fix (each line says what).\n";
}

bool ParseDriverOptions(const std::vector<std::string>& args, TDriverOptions& options,
                        std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& name, std::string& out) -> int {
            // 1: consumed, 0: not this option, -1: missing value (another option is none)
            if (a == name) {
                if (i + 1 >= args.size() || args[i + 1].rfind("-", 0) == 0) return -1;
                out = args[++i];
                return 1;
            }
            if (a.rfind(name + "=", 0) == 0) {
                out = a.substr(name.size() + 1);
                return 1;
            }
            return 0;
        };
        int r;
        if ((r = value("--dir", options.Directory)) != 0) {
            if (r < 0 || options.Directory.empty()) {
                error = "--dir needs a folder: --dir=DIR or --dir DIR";
                return false;
            }
            continue;
        }
        if ((r = value("--mouse", options.Mouse)) != 0) {
            if (r < 0) {
                error = "--mouse needs one of auto, uinput, xtest, log, none";
                return false;
            }
            const std::string& m = options.Mouse;
            if (m != "auto" && m != "uinput" && m != "xtest" && m != "log" && m != "none") {
                error = "unknown mouse sink '" + m + "' (use auto, uinput, xtest, log or none)";
                return false;
            }
            continue;
        }
        if (a == "--verbose" || a == "-v" || a == "--foreground" || a == "-f") {
            options.Verbose = true;
        } else if (a == "--help" || a == "-h") {
            options.Help = true;
        } else if (a == "--check") {
            options.Check = true;
        } else if (a == "--version" || a == "-V") {
            options.Version = true;
        } else {
            error = "unknown option '" + a + "' (see --help)";
            return false;
        }
    }
    return true;
}

int RunDriver(const TDriverOptions& options, const std::string& executablePath) {
    TSingleInstance instance;
    if (instance.AlreadyRunning()) {
        if (options.Verbose) LogLine("another driver is already running; leaving");
        return 0;
    }
    if (!instance.Acquired())
        LogLine("warning: " + instance.Error() + "; a second driver would not be detected");

    const TSettingsFolder folder =
        ResolveSettingsFolder(options.Directory, FolderOf(executablePath));
    if (!folder.Error.empty()) {
        LogLine(folder.Error);
        return 1;
    }
    const std::string& dir = folder.Path;
    if (folder.Created) LogLine("settings folder " + dir + " created");

    NativeLoop loop;
    MainLoop::SetCurrent(&loop);

    // Before any other thread exists, so that they all inherit the blocked signals.
    SignalWatch signals;
    TNX7_ProcessForm* formPtr = nullptr;
    bool signalled = false;
    if (!signals.Start(loop, [&](int signo) {
            if (signalled) return;
            signalled = true;
            LogLine(std::string("received ") +
                    (signo == 15  ? "SIGTERM"
                     : signo == 2 ? "SIGINT"
                                  : "SIGHUP") +
                    ", shutting down");
            if (formPtr) formPtr->ShutDown();
            loop.Quit(0);
        }))
        LogLine(
            "warning: cannot watch SIGTERM/SIGINT; they end the driver without a clean shut-down");

    std::string message;
    bool warning = false;
    std::unique_ptr<MouseSink> sink = CreateMouseSink(options.Mouse, message, warning);
    LogLine(message);
    if (!sink) {
        MainLoop::SetCurrent(nullptr);
        return 2;
    }

    int code = 0;
    {
        TProcessFormConfig config;
        config.Directory = dir;
        config.ExecutablePath = executablePath;
        config.Loop = &loop;
        // On the heap: the form holds the per-axis histories (over a megabyte).
        auto formOwner = std::make_unique<TNX7_ProcessForm>(config);
        TNX7_ProcessForm& form = *formOwner;
        formPtr = &form;
        form.SetMouseSink(sink.get());

        TDriverLog log(options.Verbose, LogLine);
        const std::string usb = GetHidBackend()->Unavailable();
        log.SetUsbUnavailable(usb);
        log.Attach(form, loop);
        form.OnTerminateRequest = [&] {
            LogLine("terminate command received, shutting down");
            loop.Quit(0);
        };

        LogLine("settings in " + form.GetSettingsPath() + " (" + folder.Reason + ")" +
                (options.Verbose ? "" : "; --verbose shows the link and touch status"));
        if (!usb.empty())
            LogLine("USB sensors (port 9) are unavailable: " + usb +
                    "; serial ports COM1-COM8 still work");
        int statusTimer = 0;
        TDriverStatus status;
        if (options.Verbose)
            statusTimer = loop.AddTimer(static_cast<uint32_t>(options.StatusIntervalMs),
                                        [&] { LogLine(status.Line(form)); });

        code = loop.Run();

        if (statusTimer) loop.RemoveTimer(statusTimer);
        // Window closed: the same shut-down as the Terminate command (done once).
        form.ShutDown();
        sink->ReleaseAll();
        log.Detach();
        form.OnTerminateRequest = nullptr;
        formPtr = nullptr;
    }
    signals.Stop();
    LogLine("stopped");
    MainLoop::SetCurrent(nullptr);
    return code;
}
