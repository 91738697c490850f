// ZT7_DRIVER --check: one line per thing the driver needs on this machine (settings folder, the
// sensor's port and device, a mouse sink that reaches the desktop, settings that leave the
// pointer still, a driver already running), with its state and the fix where it fails.
#pragma once

#include <string>
#include <vector>

class MemIniFile;
class THidBackend;

struct TSelfCheckOptions {
    std::string Directory;      // --dir, empty: the settings folder rule
    std::string Mouse = "auto"; // --mouse
    std::string ExecutablePath; // whose appended defaults apply while ZT7.INI is missing
    THidBackend* Hid = nullptr; // null: the system's HID backend
};

enum class TCheckState { Ok, Fail, Note, Unused };

struct TCheckLine {
    TCheckState State;
    std::string Topic; // "settings folder", "port", "uinput"…
    std::string Text;  // state, and the fix where it fails
};

struct TSelfCheckReport {
    std::vector<TCheckLine> Lines;
    // What the driver does with mouse actions once nothing fails ("move the pointer").
    std::string Outcome = "move the pointer";
    int Failures() const;
    // The report as printed, with a closing verdict line.
    std::string Text() const;
};

TSelfCheckReport RunSelfCheck(const TSelfCheckOptions& options);

// The lines about settings that make the pointer do nothing (no port, link held closed, mouse
// output off, press mode 0); none when the settings let the pointer move.
std::vector<TCheckLine> CheckPointerSettings(const MemIniFile& settings);
