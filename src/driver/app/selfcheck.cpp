#include "driver/app/selfcheck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "driver/app/linkwords.h"
#include "driver/link/comm.h"
#include "driver/link/usbhida.h"
#include "platform/deviceaccess.h"
#include "platform/hidbackend.h"
#include "platform/mousesink.h"
#include "platform/settingsfolder.h"
#include "platform/singleinstance.h"
#include "platform/spawn.h"
#include "share/fileannote.h"
#include "share/meminifile.h"

namespace {

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The default settings carried by the executable, as the driver writes them at its first start.
bool ReadEmbeddedDefaults(const std::string& exe, MemIniFile& out) {
    FileAnnote annote;
    const int n = annote.Scan(exe);
    for (int i = 0; i < n; ++i) {
        const TFileAnnoteEntry& e = annote.GetEntry(i);
        if (std::string(e.Name) != "ZT7.INI") continue;
        std::ifstream in(exe, std::ios::binary);
        in.seekg(e.EndOffset - e.TotalLength + FileAnnote::MarkerSize);
        std::string text(static_cast<size_t>(e.ContentLength), '\0');
        if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return false;
        out.SetText(text);
        return true;
    }
    return false;
}

// Why this process may not use a serial node, and the fix.
std::string SerialAccessText(const TNodeAccess& a) {
    if (!a.Exists)
        return a.Path + " is missing: plug the adapter in, or name its device with ZT7_COMn "
                        "(e.g. ZT7_COM1=/dev/ttyUSB0)";
    if (!a.CharDevice) return a.Path + " is not a serial device: name the right one with ZT7_COMn";
    if (a.ReadWrite) return a.Path + " can be opened for reading and writing";
    std::string text = a.Path + ": " + ErrorText(a.Error);
    if (a.Error == EACCES && !a.Group.empty() && a.GroupWritable) {
        if (a.ListedInGroup && !a.InGroup)
            text += " - you are in the " + a.Group +
                    " group since your last login: log out and in again";
        else
            text += " - add yourself to the " + a.Group + " group: sudo adduser " +
                    CurrentUserName() + " " + a.Group + ", then log out and in again";
    }
    return text;
}

std::string HidFix(int error) {
    if (error == EACCES || error == EPERM)
        return "install the udev rule 60-zt7-sensor.rules (the zt7 package does), then unplug "
               "and replug the sensor";
    if (error == EBUSY) return "another program holds it: close it";
    return "unplug and replug the sensor";
}

void CheckSettingsFolder(const TSelfCheckOptions& o, std::vector<TCheckLine>& lines,
                         std::string& folder) {
    const TSettingsFolder f = ResolveSettingsFolder(o.Directory, FolderOf(o.ExecutablePath), false);
    if (!f.Error.empty()) {
        lines.push_back({TCheckState::Fail, "settings folder", f.Error});
        return;
    }
    folder = f.Path;
    if (FolderWritable(f.Path))
        lines.push_back(
            {TCheckState::Ok, "settings folder", f.Path + " is writable (" + f.Reason + ")"});
    else if (!ProbeNode(f.Path).Exists)
        lines.push_back(
            {TCheckState::Ok, "settings folder",
             f.Path + " does not exist yet: the driver creates it at start (" + f.Reason + ")"});
    else
        lines.push_back({TCheckState::Fail, "settings folder",
                         f.Path + " is not writable: settings would be lost at exit - make it "
                                  "writable or give another folder with --dir"});
}

// Why a serial node this user may open still gives no link, and the fix.
std::string SerialOpenText(const std::string& path, int error) {
    const std::string text = path + ": " + ErrorText(error);
    switch (error) {
    case ENOTTY:
        return path + " is not a serial port (" + ErrorText(error) +
               ") - name the sensor's port with ZT7_COMn (e.g. ZT7_COM1=/dev/ttyUSB0)";
    case EIO:
    case ENXIO:
    case ENODEV:
        return text + " - no serial hardware answers at this node: name the port the sensor is "
                      "on with ZT7_COMn (e.g. ZT7_COM1=/dev/ttyUSB0); dmesg | grep tty lists "
                      "the ports found";
    case EBUSY:
        return text + " - another program holds the port: close it (fuser -v " + path +
               " names it)";
    default:
        return text;
    }
}

void CheckSerialPort(int port, bool driverRunning, std::vector<TCheckLine>& lines) {
    const std::string path = TNX7_Comm::PortPath(static_cast<TCommType>(port));
    const std::string com = "COM" + std::to_string(port) + ": ";
    const TNodeAccess a = ProbeNode(path);
    if (!(a.Exists && a.CharDevice && a.ReadWrite)) {
        lines.push_back({TCheckState::Fail, "port", com + SerialAccessText(a)});
        return;
    }
    // Permissions say nothing of what is behind the node: a /dev/ttyS* without a UART fails
    // only when opened.
    const int error = TrySerialOpen(path);
    if (error == 0)
        lines.push_back({TCheckState::Ok, "port", com + SerialAccessText(a)});
    else if (error == EBUSY && driverRunning)
        lines.push_back({TCheckState::Ok, "port",
                         com + path + " is held open, as the running driver does with its port"});
    else
        lines.push_back({TCheckState::Fail, "port", com + SerialOpenText(path, error)});
}

void CheckUsbPort(THidBackend& hid, std::vector<TCheckLine>& lines) {
    const std::string why = hid.Unavailable();
    if (!why.empty()) {
        lines.push_back(
            {TCheckState::Fail, "port", "USB (port 9): USB sensors are unavailable: " + why});
        return;
    }
    const std::vector<TUsbDeviceID> table = TNX7_Bg_UsbHidA::DeviceTable();
    const std::string wanted = SensorUsbIds();
    int found = 0, usable = 0;
    std::vector<TCheckLine> devices;
    for (const THidDeviceInfo& info : hid.Enumerate()) {
        bool match = false;
        for (const TUsbDeviceID& id : table)
            match = match || (id.VendorID == info.VendorID && id.ProductID == info.ProductID);
        if (!match) continue;
        ++found;
        const std::string name =
            "sensor " + info.Path + " (" + UsbIdText(info.VendorID, info.ProductID) + ")";
        int error = 0;
        if (hid.Open(info.Path, error)) {
            ++usable;
            devices.push_back({TCheckState::Ok, "USB", name + " can be opened"});
        } else {
            devices.push_back({TCheckState::Fail, "USB",
                               name + " cannot be opened: " +
                                   (error ? ErrorText(error) : std::string("reason unknown")) +
                                   " - " + HidFix(error)});
        }
    }
    if (found == 0) {
        lines.push_back({TCheckState::Fail, "port",
                         "USB (port 9): no USB sensor found (looked for " + wanted +
                             ") - plug it in, or pick the serial port it is on: zt7ctl set Comm "
                             "Port Int N (1-8 for COM1-COM8)"});
        return;
    }
    lines.push_back({usable ? TCheckState::Ok : TCheckState::Fail, "port",
                     "USB (port 9): " + std::to_string(found) + " matching HID device" +
                         (found > 1 ? "s" : "") + " (" + wanted + ")"});
    lines.insert(lines.end(), devices.begin(), devices.end());
}

// The mouse sinks, and what the driver does with mouse actions once nothing fails (outcome).
void CheckMouse(const std::string& choice, std::vector<TCheckLine>& lines, std::string& outcome) {
    std::string uinputWhy, xWhy;
    const bool uinput = UinputUsable(uinputWhy);
    bool xtest = false;
    {
        auto sink = CreateXTestMouseSink(xWhy);
        xtest = sink != nullptr;
    }
    const std::string display = Env("DISPLAY");
    const bool wayland = !Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland";
    const bool automatic = choice == "auto" || choice.empty();
    auto state = [&](bool works, bool chosen) {
        if (works) return TCheckState::Ok;
        return chosen ? TCheckState::Fail : TCheckState::Unused;
    };
    lines.push_back(
        {state(uinput, choice == "uinput"), "uinput",
         uinput ? "/dev/uinput is writable: the pointer reaches every window" : uinputWhy});
    lines.push_back({state(xtest, choice == "xtest"), "XTest",
                     xtest ? "X display " + display + " accepts XTest input" : xWhy});
    if (wayland)
        lines.push_back({TCheckState::Note, "Wayland",
                         "this is a Wayland session: XTest reaches only X11 (XWayland) windows, "
                         "not native Wayland ones; uinput reaches all"});
    outcome = "move the pointer";
    // XTest in a Wayland session still moves the pointer over X11 windows: a note, not a
    // failure, and the verdict says what is left out.
    const std::string xtestOnly =
        "move the pointer over X11 (XWayland) windows only: native Wayland windows get no "
        "input until /dev/uinput is writable (see above)";
    if (automatic) {
        if (uinput) {
            lines.push_back({TCheckState::Ok, "mouse", "the driver will use uinput"});
        } else if (xtest) {
            lines.push_back({wayland ? TCheckState::Note : TCheckState::Ok, "mouse",
                             "the driver will use XTest on " + display +
                                 (wayland ? " (native Wayland windows get no input: make "
                                            "/dev/uinput writable, see above)"
                                          : "")});
            if (wayland) outcome = xtestOnly;
        } else {
            lines.push_back({TCheckState::Fail, "mouse",
                             "no mouse input can reach the desktop: the driver would only print "
                             "the actions - make /dev/uinput writable (see above) or run it "
                             "inside an X session"});
        }
    } else if (choice == "xtest" && wayland) {
        outcome = xtestOnly;
    } else if (choice == "log") {
        // A way to try the driver without a desktop (the simulator, a recording): a working
        // set-up as long as the verdict does not promise a pointer.
        lines.push_back({TCheckState::Ok, "mouse",
                         "--mouse=log: actions are printed on stdout, the desktop pointer does "
                         "not move"});
        outcome = "print the mouse actions on stdout (--mouse=log: the desktop pointer does not "
                  "move; leave --mouse out for uinput or XTest)";
    } else if (choice == "none") {
        lines.push_back({TCheckState::Fail, "mouse",
                         "--mouse=none: mouse actions are dropped, the pointer cannot move - "
                         "leave --mouse out (uinput or XTest is picked) or name a sink that "
                         "reaches the desktop"});
    }
}

bool DriverRunning() {
    // A lock held for a moment only: a driver starting right now still gets it.
    TSingleInstance probe;
    return probe.AlreadyRunning();
}

void CheckDriverRunning(bool running, std::vector<TCheckLine>& lines) {
    const std::string ns = Env("ZT7_SHM_NAMESPACE");
    const std::string who =
        ns.empty() ? "for this user" : "for this user (ZT7_SHM_NAMESPACE=" + ns + ")";
    if (running)
        lines.push_back({TCheckState::Ok, "driver",
                         "a ZT7_DRIVER is running " + who +
                             " (the settings above are those of ZT7.INI: changes it has not "
                             "saved yet are not shown)"});
    else
        lines.push_back({TCheckState::Note, "driver",
                         "no ZT7_DRIVER running " + who +
                             ": start it with systemctl --user start zt7-driver, or from the "
                             "control panel"});
}

const char* StateWord(TCheckState s) {
    switch (s) {
    case TCheckState::Ok:
        return "ok  ";
    case TCheckState::Fail:
        return "FAIL";
    case TCheckState::Note:
        return "note";
    case TCheckState::Unused:
        return "--  ";
    }
    return "";
}

} // namespace

int TSelfCheckReport::Failures() const {
    int n = 0;
    for (const TCheckLine& l : Lines)
        n += l.State == TCheckState::Fail;
    return n;
}

std::string TSelfCheckReport::Text() const {
    std::string out;
    for (const TCheckLine& l : Lines)
        out += std::string(StateWord(l.State)) + "  " + l.Topic + ": " + l.Text + "\n";
    const int n = Failures();
    if (n == 0)
        out += "all set: the driver can read the sensor and " + Outcome + "\n";
    else
        out += std::to_string(n) + (n == 1 ? " problem" : " problems") +
               " (FAIL above): the pointer will not move until " + (n == 1 ? "it is" : "they are") +
               " fixed\n";
    return out;
}

TSelfCheckReport RunSelfCheck(const TSelfCheckOptions& o) {
    TSelfCheckReport report;
    std::vector<TCheckLine>& lines = report.Lines;

    std::string folder;
    CheckSettingsFolder(o, lines, folder);

    MemIniFile settings;
    const std::string file = folder.empty() ? std::string() : folder + "/ZT7.INI";
    if (!file.empty() && FileAnnote::FileExists(file)) {
        settings = MemIniFile(file);
        lines.push_back({TCheckState::Ok, "settings file", file});
    } else if (ReadEmbeddedDefaults(o.ExecutablePath, settings)) {
        lines.push_back({TCheckState::Ok, "settings file",
                         (file.empty() ? std::string("ZT7.INI") : file) +
                             " is not there yet: the driver writes its built-in defaults at the "
                             "first start; they are checked here"});
    } else {
        lines.push_back({TCheckState::Note, "settings file",
                         "no ZT7.INI and no built-in defaults in " + o.ExecutablePath +
                             ": the driver starts with its own values"});
    }

    const bool running = DriverRunning();
    const int port = settings.ReadInteger("Comm", "PortInt1", 0) & 0xFF;
    if (port >= 1 && port <= 8)
        CheckSerialPort(port, running, lines);
    else if (port == 9)
        CheckUsbPort(o.Hid ? *o.Hid : *GetHidBackend(), lines);
    for (TCheckLine& l : CheckPointerSettings(settings))
        lines.push_back(std::move(l));

    CheckMouse(o.Mouse, lines, report.Outcome);
    CheckDriverRunning(running, lines);
    return report;
}
