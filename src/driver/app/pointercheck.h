// Settings that leave the pointer still (no sensor port, the link held closed, mouse output off, a
// press mode without output), each with how to change it: for the self-check and the driver's
// own log.
#pragma once

#include <string>
#include <vector>

class MemIniFile;

struct TPointerNotice {
    std::string State;   // "mouse output off: the sensor is read but the pointer does not move"
    std::string Short;   // "mouse output off"
    std::string Fix;     // where and how to change it, panel page and zt7ctl command
    std::string Page;    // the panel's page ("mouse page (マウス)"), empty when it has none
    std::string Command; // "zt7ctl set Output Enabled Bool 1"
};

// In the order the self-check lists them; none when the settings let the pointer move.
std::vector<TPointerNotice> PointerNotices(const MemIniFile& settings);

// One line for the driver's log: the state, the fix and how to keep it.
std::string PointerNoticeText(const TPointerNotice& notice);
