#include "driver/app/settingrules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "driver/link/comm.h"
#include "driver/link/commsb.h"
#include "driver/link/usbsensor.h"
#include "driver/proc/packetsplitterb.h"
#include "driver/proc/procdualpeakb.h"
#include "driver/touch/autothreshold.h"
#include "driver/touch/damped.h"
#include "driver/touch/edgestretch.h"
#include "driver/touch/output.h"

namespace {

// The handlers read coded settings as the 8-bit ordinal of their enumeration.
template <class E> constexpr unsigned OrdinalMask() {
    return static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(~0u));
}

TSettingRule Limit(const char* sec, const char* name, double first, double last,
                   bool single = false) {
    TSettingRule r;
    r.Section = sec;
    r.Name = name;
    r.First = first;
    r.Last = last;
    r.Single = single;
    return r;
}

TSettingRule Code(const char* sec, const char* name, int first, int last, unsigned mask,
                  int unknown, std::vector<std::string> labels) {
    TSettingRule r;
    r.Section = sec;
    r.Name = name;
    r.Kind = TSettingRule::Codes;
    r.First = first;
    r.Last = last;
    r.Mask = mask;
    r.Unknown = unknown;
    r.Labels = std::move(labels);
    return r;
}

std::vector<std::string> PortLabels() {
    std::vector<std::string> l;
    for (int c = ctNone; c <= ctUsb; ++c)
        l.push_back(c == ctNone ? "none" : c == ctUsb ? "USB" : "COM" + std::to_string(c));
    return l;
}

std::vector<std::string> BaudLabels() {
    std::vector<std::string> l;
    for (int c = bt1200; c <= btAuto; ++c) {
        const std::string rate = std::to_string(BaudRateOf(static_cast<TBaudType>(c)));
        l.push_back(c == btAuto ? "auto = " + rate : rate);
    }
    return l;
}

std::vector<TSettingRule> MakeRules() {
    using Usb = TNX7_UsbSensor;
    using Sense = TNX7_AutoThreshold;
    std::vector<TSettingRule> r;
    r.push_back(
        Code("Comm", "Port", ctNone, ctUsb, OrdinalMask<TCommType>(), ctNone, PortLabels()));
    // An unknown code runs the line at 9600 baud, as position 3 does.
    r.push_back(
        Code("Comm", "Baud", bt1200, btAuto, OrdinalMask<TBaudType>(), bt9600, BaudLabels()));
    r.back().Note = "a position in the list, not the rate";
    r.push_back(Limit("Comm", "CycleSize", 0, Usb::CycleSizeMax));
    r.push_back(Limit("Comm", "ReqMuxSize", 0, Usb::MuxSizeMax));
    r.back().Gate = "Advanced";
    r.back().GateOff = TNX7_CommsB::PlainMuxSize;
    r.push_back(Limit("Comm", "MuxOrder", 0, Usb::MuxOrderMax));
    r.back().Labels = {"user", "linear"};
    r.back().Gate = "Advanced";
    r.back().GateOff = TNX7_CommsB::PlainMuxOrder;
    using Split = TNX7_PacketSplitterB;
    for (const char* n : {"Split0", "Split1"})
        r.push_back(Limit("Split", n, 0, Split::SplitMax));
    for (const char* n : {"Flip0", "Flip1", "Flip2"}) {
        r.push_back(Limit("Split", n, 0, Split::FlipMax));
        r.back().Labels = {"in wire order", "reversed"};
    }
    for (const char* n : {"Outer", "Inner"})
        r.push_back(Limit("DeWiggle", n, 0, TNX7_ProcDualPeakB::DeWiggleMax, true));
    r.push_back(
        Limit("Sense", "FixedThreshold", Sense::FixedThresholdMin, Sense::FixedThresholdMax, true));
    r.push_back(
        Limit("Sense", "MinThreshold", Sense::MinThresholdMin, Sense::MinThresholdMax, true));
    for (const char* n : {"TouchRatio", "PressRatio"})
        r.push_back(Limit("Sense", n, Sense::RatioMin, Sense::RatioMax, true));
    for (const char* n : {"TopGain", "BottomGain", "LeftGain", "RightGain"})
        r.push_back(Limit("Edge", n, 0, TNX7_EdgeStretch::GainMax, true));
    r.push_back(Limit("Damped", "SnapRadius", TNX7_Damped::SnapRadiusMin,
                      TNX7_Damped::SnapRadiusMax, true));
    r.push_back(Code("Output", "PressType", mpt_Disable, TNX7_Output::PressTypeLast,
                     OrdinalMask<TMousePressType>(), mpt_Disable,
                     {"no mouse input", "move only", "click as a press begins",
                      "click as a press ends", "button down while pressed (drag)",
                      "as 4, the pointer stays while the button is down",
                      "as 4, plus a right click for a press held still 2.5 s"}));
    r.push_back(Limit("Output", "StartDelay", 0, TNX7_Output::StartDelayMax));
    r.back().Note = "seconds";
    return r;
}

// "COM1" -> ("COM", 1); false when the text does not end in a number.
bool SplitNumber(const std::string& s, std::string& stem, long& n) {
    size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
        --i;
    if (i == s.size()) return false;
    stem = s.substr(0, i);
    n = std::strtol(s.c_str() + i, nullptr, 10);
    return true;
}

} // namespace

std::string SettingNumberText(double v, bool single) {
    char buf[64];
    for (int d = single ? 6 : 15; d <= 17; ++d) {
        std::snprintf(buf, sizeof buf, "%.*g", d, v);
        const double back = std::strtod(buf, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
    }
    return buf;
}

double TSettingRule::InEffect(double stored, bool gateOn) const {
    if (!gateOn && !Gate.empty()) return GateOff;
    if (Kind == Codes) {
        // An Int setting: the stored value is a 32-bit integer.
        const auto bits = static_cast<unsigned>(static_cast<int>(stored));
        const double code = Mask ? static_cast<double>(bits & Mask) : stored;
        return code >= First && code <= Last ? code : Unknown;
    }
    if (Single) {
        const float v = static_cast<float>(stored);
        const float lo = static_cast<float>(First), hi = static_cast<float>(Last);
        return !(v >= lo) ? lo : v > hi ? hi : v;
    }
    return !(stored >= First) ? First : stored > Last ? Last : stored;
}

std::string TSettingRule::ValidText() const {
    if (Labels.empty())
        return SettingNumberText(First, Single) + "–" + SettingNumberText(Last, Single) +
               (Note.empty() ? "" : " " + Note);
    // Runs of numbered labels ("COM1" … "COM8" for 1 … 8) are told as one.
    std::string out;
    const int first = static_cast<int>(First);
    const int n = static_cast<int>(Labels.size());
    for (int i = 0; i < n;) {
        std::string stem, stem2;
        long num = 0, num2 = 0;
        int j = i;
        if (SplitNumber(Labels[i], stem, num))
            while (j + 1 < n && SplitNumber(Labels[j + 1], stem2, num2) && stem2 == stem &&
                   num2 == num + (j + 1 - i))
                ++j;
        if (!out.empty()) out += ", ";
        if (j > i + 1)
            out += std::to_string(first + i) + "–" + std::to_string(first + j) + " " + Labels[i] +
                   "–" + std::to_string(num + (j - i));
        else
            for (int k = i; k <= j; ++k)
                out += (k > i ? ", " : "") + std::to_string(first + k) + " " + Labels[k];
        i = j + 1;
    }
    return Note.empty() ? out : Note + ": " + out;
}

std::string TSettingRule::Explain(const std::string& asked, double inEffect, bool gateOn) const {
    std::string why = Kind == Codes || !Labels.empty() ? ValidText() : "valid " + ValidText();
    if (!gateOn && !Gate.empty()) why = "used only while " + Section + " " + Gate + " is 1; " + why;
    return Section + " " + Name + ": asked " + asked + ", in effect " +
           SettingNumberText(inEffect, Single) + " (" + why + ")";
}

const std::vector<TSettingRule>& SettingRules() {
    static const std::vector<TSettingRule> rules = MakeRules();
    return rules;
}

const TSettingRule* FindSettingRule(const std::string& section, const std::string& name) {
    for (const TSettingRule& r : SettingRules())
        if (r.Section == section && r.Name == name) return &r;
    return nullptr;
}
