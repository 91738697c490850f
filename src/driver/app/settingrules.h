// What the driver does with the settings it keeps as written but does not use as written: the
// value it works with for any value stored, and what is valid. One row per such setting, with the
// limits and codes of the component that reads it; zt7ctl uses the rows to tell a user what a
// value they set amounts to, and prints them in its help.
#pragma once

#include <string>
#include <vector>

struct TSettingRule {
    enum TKind {
        Limits, // a value beyond First..Last acts as the nearer limit
        Codes,  // the value is read as (value & Mask); a code outside First..Last acts as Unknown
    };
    std::string Section;
    std::string Name;
    TKind Kind = Limits;
    double First = 0;
    double Last = 0;
    unsigned Mask = 0;
    int Unknown = 0;
    // One text per value First..Last (integer settings with named values), or none.
    std::vector<std::string> Labels;
    // How to read the value ("a position in the list, not the rate"), or "".
    std::string Note;
    // Used only while this Bool of the same section is 1; otherwise the driver works with
    // GateOff. "" when always used.
    std::string Gate;
    double GateOff = 0;
    // The limits are single-precision values (Float settings).
    bool Single = false;

    // The value the driver works with when `stored` is stored (gateOn: the gate's value).
    double InEffect(double stored, bool gateOn = true) const;
    // The valid values in a few words: "0 none, 1–8 COM1–8, 9 USB", "10–1000".
    std::string ValidText() const;
    // "Comm Port: asked 42, in effect 0 (0 none, 1–8 COM1–8, 9 USB)".
    std::string Explain(const std::string& asked, double inEffect, bool gateOn) const;
};

// Every row, in the order of the sections.
const std::vector<TSettingRule>& SettingRules();
// The row of a setting, or null when the driver uses every value as written.
const TSettingRule* FindSettingRule(const std::string& section, const std::string& name);
// Shortest text of a number that reads back as the same value (single: as the same float).
std::string SettingNumberText(double v, bool single);
