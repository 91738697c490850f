#include "driver/app/driverlog.h"

#include <cerrno>
#include <cstdio>

#include "driver/app/processfrm.h"
#include "driver/link/usbhida.h"
#include "platform/mainloop.h"
#include "share/meminifile.h"

namespace {

bool IsRawDiagnostic(const std::string& kind) {
    return kind == "Comms" || kind == "UniformFrames" || kind.rfind("AutoReset", 0) == 0;
}

// What each diagnostic of the form means, for the verbose log.
std::string Explain(const std::string& caption) {
    const std::string kind = caption.substr(0, caption.find(' '));
    if (kind == "Comms")
        return caption + " (the link opened, closed or changed state: processing restarts)";
    if (kind == "AutoResetLoss") return caption + " (no scans for over 4 s: the link is reset)";
    if (kind == "AutoResetQuick") return caption + " (periodic check)";
    if (kind == "AutoResetSkew")
        return caption + " (one axis touched without the other for over 2 s)";
    if (kind == "UniformFrames")
        return caption + " (every wire carries one value: a sensor or cable fault, not a touch; "
                         "processing restarts and such frames are dropped)";
    return caption;
}

std::string LinkKey(const TLinkEvent& e) {
    return std::to_string(static_cast<int>(e.Kind)) + "|" + std::to_string(e.Port) + "|" + e.Path +
           "|" + std::to_string(e.Error) + "|" + std::to_string(e.VendorID) + ":" +
           std::to_string(e.ProductID);
}

// The link by its port, as the link lines name it.
std::string PortWords(TCommType port) {
    if (port == ctUsb) return "USB: the sensor";
    return "COM" + std::to_string(static_cast<int>(port)) + " (" + TNX7_Comm::PortPath(port) + ")";
}

} // namespace

TDriverLog::TDriverLog(bool verbose, TOutput output)
    : FVerbose(verbose), FOutput(std::move(output)) {}

TDriverLog::~TDriverLog() {
    Detach();
}

void TDriverLog::Attach(TNX7_ProcessForm& form, MainLoop& loop) {
    Detach();
    FForm = &form;
    FLoop = &loop;
    form.OnLog = [this](const std::string& line) { FormLine(line); };
    SetLinkReporter([this](const TLinkEvent& e) { Link(e); });
    FTimer = loop.AddTimer(1000, [this] { Watch(); });
}

void TDriverLog::Detach() {
    if (!FForm) return;
    SetLinkReporter(nullptr);
    if (FTimer) FLoop->RemoveTimer(FTimer);
    FTimer = 0;
    FForm->OnLog = nullptr;
    FForm = nullptr;
    FLoop = nullptr;
}

void TDriverLog::FormLine(const std::string& line) {
    const std::string kind = line.substr(0, line.find(' '));
    if (!IsRawDiagnostic(kind)) {
        Say(line);
        return;
    }
    // The stop itself closes the link: nothing the user needs to hear about.
    if (FForm && FForm->GetShutDown()) return;
    if (FVerbose) {
        Say(Explain(line));
        return;
    }
    if (kind != "UniformFrames") return;
    // A fault that comes and goes is said once a minute at most.
    const uint32_t now = FLoop ? FLoop->NowMs() : 0;
    if (FUniformSaid && now - FLastUniformSaid < 60000) return;
    FUniformSaid = true;
    FLastUniformSaid = now;
    Say("the sensor's frames carry one value on every wire: a sensor or cable fault, not a touch; "
        "such frames are dropped until the signal comes back");
}

void TDriverLog::Link(const TLinkEvent& event) {
    // The links report every attempt (a missing sensor once a second): each change is said once.
    const std::string key = LinkKey(event);
    if (key == FLastLinkKey) return;
    FLastLinkKey = key;
    TLinkWordsContext context;
    context.UsbUnavailable = FUsbUnavailable;
    if (event.Port == ctUsb) context.UsbIds = SensorUsbIds();
    if (event.Port != ctUsb && (event.Error == EACCES || event.Error == EPERM)) {
        context.Access = ProbeNode(event.Path);
        context.User = CurrentUserName();
    }
    Say(LinkEventText(event, context));
}

void TDriverLog::Watch() {
    if (!FForm || !FForm->GetStarted() || FForm->GetShutDown()) return;
    WatchPointer();
    WatchLink();
}

std::vector<TPointerNotice> TDriverLog::CurrentNotices(TNX7_ProcessForm& form) {
    // The values as they are now, in the form the settings file has them.
    MemIniFile live;
    form.ShareManager.SaveIni(live);
    return PointerNotices(live);
}

void TDriverLog::WatchPointer() {
    const std::vector<TPointerNotice> notices = CurrentNotices(*FForm);
    std::vector<std::string> states;
    for (const TPointerNotice& n : notices)
        states.push_back(n.State);
    if (FPointerKnown && states == FNotices) return;
    const bool first = !FPointerKnown;
    FPointerKnown = true;
    // Only what is new is said in full; what went is told in one line.
    bool said = false;
    for (const TPointerNotice& n : notices) {
        bool known = false;
        for (const std::string& s : FNotices)
            known = known || s == n.State;
        if (!known) {
            Say(PointerNoticeText(n));
            said = true;
        }
    }
    if (!first && notices.empty()) {
        Say("the settings now let the pointer move");
    } else if (!first && !said) {
        std::string still;
        for (const TPointerNotice& n : notices)
            still += (still.empty() ? "" : ", ") + n.Short;
        Say("still no pointer output: " + still);
    }
    FNotices = states;
}

void TDriverLog::WatchLink() {
    TNX7_CommsB& link = FForm->NX7_CommsAXY;
    const uint64_t scans = link.GetScanCount();
    if (scans != FLastScans) {
        FLastScans = scans;
        FQuietSeconds = 0;
        if (FQuietSaid) Say(PortWords(link.GetPort()) + ": frames arriving");
        FQuietSaid = false;
        return;
    }
    // A sensor that is open but sends nothing the link accepts: wrong port, speed or device.
    // The loss reset closes it for two seconds every few: the silence counts on through those.
    if (++FQuietSeconds < 5 || FQuietSaid || !link.GetDevOpenNow()) return;
    FQuietSaid = true;
    const TCommType port = link.GetPort();
    if (port == ctUsb)
        Say("USB: the sensor is open but no scans arrive: unplug and replug it");
    else
        Say(PortWords(port) +
            " is open but no scans arrive: is the sensor on this port and powered, and is the "
            "speed (Comm Baud) the sensor's?");
}

std::string TDriverLog::PointerStatus(TNX7_ProcessForm& form) {
    std::string out;
    for (const TPointerNotice& n : CurrentNotices(form)) {
        out += " | " + n.Short + " (";
        if (!n.Page.empty()) out += "panel: " + n.Page + "; ";
        out += n.Command + ")";
    }
    return out;
}
