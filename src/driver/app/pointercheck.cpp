#include "driver/app/pointercheck.h"

#include "driver/app/selfcheck.h"
#include "share/meminifile.h"

namespace {

const char kSetHint[] = " (with the driver running; zt7ctl status Save --wait keeps it)";

} // namespace

std::vector<TPointerNotice> PointerNotices(const MemIniFile& s) {
    std::vector<TPointerNotice> notices;
    const int port = s.ReadInteger("Comm", "PortInt1", 0) & 0xFF;
    if (port < 1 || port > 9)
        notices.push_back({"no sensor port selected (Comm Port " + std::to_string(port) + ")",
                           "no sensor port selected",
                           "pick it in the panel's connection page (接続), or: zt7ctl set Comm "
                           "Port Int N (1-8 for COM1-COM8, 9 for USB)",
                           "connection page (接続)", "zt7ctl set Comm Port Int N"});
    if (!s.ReadBool("Comm", "ReqOpenBoo1", true))
        notices.push_back({"the link is asked to stay closed (Comm ReqOpen 0)",
                           "the link is asked to stay closed", "zt7ctl set Comm ReqOpen Bool 1", "",
                           "zt7ctl set Comm ReqOpen Bool 1"});
    if (!s.ReadBool("Output", "EnabledBoo1", false))
        notices.push_back({"mouse output off: the sensor is read but the pointer does not move",
                           "mouse output off",
                           "turn it on in the panel's mouse page (マウス), or: zt7ctl set Output "
                           "Enabled Bool 1",
                           "mouse page (マウス)", "zt7ctl set Output Enabled Bool 1"});
    const int press = s.ReadInteger("Output", "PressTypeInt1", 0) & 0xFF;
    if (press < 1 || press > 6)
        notices.push_back({"press mode " + std::to_string(press) + ": no pointer output",
                           "press mode " + std::to_string(press) + ": no pointer output",
                           "choose a press mode in the panel's mouse page (マウス), or: zt7ctl set "
                           "Output PressType Int 4 (1-6; 4: a press holds the left button)",
                           "mouse page (マウス)", "zt7ctl set Output PressType Int 4"});
    return notices;
}

std::string PointerNoticeText(const TPointerNotice& n) {
    return n.State + " - " + n.Fix + kSetHint;
}

std::vector<TCheckLine> CheckPointerSettings(const MemIniFile& s) {
    std::vector<TCheckLine> lines;
    for (const TPointerNotice& n : PointerNotices(s))
        lines.push_back({TCheckState::Fail, "settings", PointerNoticeText(n)});
    return lines;
}
