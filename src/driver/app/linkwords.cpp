#include "driver/app/linkwords.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "driver/link/usbhida.h"

namespace {

// "permission denied": the errno text as a part of a sentence.
std::string Reason(int error) {
    if (error == 0) return "reason unknown";
    std::string text = std::error_code(error, std::generic_category()).message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string SerialFix(const TLinkEvent& e, const TLinkWordsContext& c) {
    const std::string env = "ZT7_COM" + std::to_string(static_cast<int>(e.Port));
    switch (e.Error) {
    case EACCES:
    case EPERM: {
        const TNodeAccess& a = c.Access;
        // The node's own group when it is the one that may use it, as for /dev/ttyS* (dialout).
        const std::string group =
            a.CharDevice && a.GroupWritable && !a.Group.empty() ? a.Group : "";
        if (!group.empty() && a.ListedInGroup && !a.InGroup)
            return "you are in the " + group + " group since your last login: log out and in again";
        if (!group.empty())
            return "add yourself to the " + group + " group: sudo adduser " + c.User + " " + group +
                   ", then log out and in again";
        if (a.Exists && !a.CharDevice)
            return "it is not a serial device: name the right one with " + env;
        return "this user may not open it; ZT7_DRIVER --check says more";
    }
    case ENOENT:
        return "plug the adapter in, or name its device with " + env + " (e.g. " + env +
               "=/dev/ttyUSB0)";
    case EBUSY:
        return "another program holds it (a terminal program, ModemManager, a second driver): "
               "close it";
    case ENXIO:
    case ENODEV:
    case EIO:
        return "no device answers there: check the adapter, or name the right one with " + env;
    case ENOTTY:
        return "name the right one with " + env;
    default:
        return "ZT7_DRIVER --check says more";
    }
}

std::string SerialText(const TLinkEvent& e, const TLinkWordsContext& c) {
    const std::string name = "COM" + std::to_string(static_cast<int>(e.Port)) + " (" + e.Path + ")";
    switch (e.Kind) {
    case TLinkEventKind::Open:
        return name + " open";
    case TLinkEventKind::HungUp:
        return name + " hung up (adapter unplugged, or the other end closed); looking again once "
                      "a second";
    case TLinkEventKind::NotFound:
        return name + ": no such port; looking again once a second";
    case TLinkEventKind::OpenFailed:
        break;
    }
    const std::string reason = e.Error == ENOENT   ? "no such port"
                               : e.Error == ENOTTY ? "not a serial device"
                                                   : Reason(e.Error);
    return name + ": " + reason + " — " + SerialFix(e, c) + "; looking again once a second";
}

std::string UsbFix(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "the udev rule 60-zt7-sensor.rules gives the logged-in user access: install it "
               "(the zt7 package does), then unplug and replug the sensor";
    case EBUSY:
        return "another program holds the sensor: close it";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "the sensor went away while opening: check the cable";
    default:
        return "ZT7_DRIVER --check says more";
    }
}

std::string UsbText(const TLinkEvent& e, const TLinkWordsContext& c) {
    switch (e.Kind) {
    case TLinkEventKind::Open:
        return "USB: sensor " + e.Path + " (" + UsbIdText(e.VendorID, e.ProductID) + ") open";
    case TLinkEventKind::NotFound:
        if (!c.UsbUnavailable.empty())
            return "USB: no sensor can be found: USB sensors are unavailable (" + c.UsbUnavailable +
                   ")";
        return "USB: no sensor found, looking once a second (for " +
               (c.UsbIds.empty() ? std::string("the sensor's IDs") : c.UsbIds) +
               "; plug it in, or pick the serial port it is on: zt7ctl set Comm Port Int N, "
               "1-8 for COM1-COM8)";
    case TLinkEventKind::HungUp:
        return "USB: sensor " + e.Path + " went away; looking once a second";
    case TLinkEventKind::OpenFailed:
        break;
    }
    return "USB: cannot open sensor " + e.Path + " (" + UsbIdText(e.VendorID, e.ProductID) +
           "): " + Reason(e.Error) + " — " + UsbFix(e.Error);
}

} // namespace

std::string LinkEventText(const TLinkEvent& event, const TLinkWordsContext& context) {
    return event.Port == ctUsb ? UsbText(event, context) : SerialText(event, context);
}

std::string UsbIdText(int vendorID, int productID) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", vendorID & 0xFFFF, productID & 0xFFFF);
    return ids;
}

std::string SensorUsbIds() {
    std::string ids;
    for (const TUsbDeviceID& id : TNX7_Bg_UsbHidA::DeviceTable())
        ids += (ids.empty() ? "" : ", ") + UsbIdText(id.VendorID, id.ProductID);
    return ids;
}
