// What the sensor links tell about their device (opened, not there, refused, hung up), as facts:
// the program words them for its user. One reporter for the process, set by the program before
// its links start; the USB reader reports from its own thread.
#pragma once

#include <functional>
#include <string>

#include "driver/link/comm.h"

enum class TLinkEventKind {
    Open,       // the device is open
    OpenFailed, // the device is there (or named) but cannot be opened: Error says why
    NotFound,   // USB: no device of the sensor's IDs is present
    HungUp,     // the open device went away (adapter unplugged, the other end closed)
};

struct TLinkEvent {
    TLinkEventKind Kind = TLinkEventKind::Open;
    TCommType Port = ctNone;         // COM1 … COM8 or USB
    std::string Path;                // device node; empty for NotFound
    int Error = 0;                   // errno of a failed open (0: unknown)
    int VendorID = 0, ProductID = 0; // USB only
};

using TLinkReporter = std::function<void(const TLinkEvent& event)>;

// Replaces the process's reporter (null: events are dropped). Calls are serialised: a reporter
// never runs twice at once, and none runs after SetLinkReporter(nullptr) has returned.
void SetLinkReporter(TLinkReporter reporter);
// Tells the reporter, if any. Links report every attempt; the reporter collapses repeats.
void ReportLink(const TLinkEvent& event);
