// The driver's words for what its sensor link reports: which port, what happened and, for a
// failure, the fix ("COM1 (/dev/ttyS0): permission denied — add yourself to the dialout group…").
#pragma once

#include <string>

#include "driver/link/linkreport.h"
#include "platform/deviceaccess.h"

struct TLinkWordsContext {
    std::string UsbUnavailable; // why USB sensors cannot be used at all (empty: they can)
    std::string UsbIds;         // the IDs looked for, "5a37:0007, 5a37:0017"
    std::string User;           // login name, for the group hint
    TNodeAccess Access;         // the serial node as looked at, for a refused open
};

std::string LinkEventText(const TLinkEvent& event, const TLinkWordsContext& context);

// A USB vendor and product ID pair as users see it in lsusb: "5a37:0007".
std::string UsbIdText(int vendorID, int productID);
// Every pair the USB reader looks for, "5a37:0007, 5a37:0017".
std::string SensorUsbIds();
