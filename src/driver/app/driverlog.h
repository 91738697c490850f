// What the driver tells its user on stderr, beside the form's own messages: the sensor link's
// state in words once per change, the settings that leave the pointer still (at start and
// whenever they change), and the raw diagnostics of the resets only with --verbose.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/app/linkwords.h"
#include "driver/app/pointercheck.h"

class MainLoop;
class TNX7_ProcessForm;

class TDriverLog {
  public:
    using TOutput = std::function<void(const std::string& line)>;

    TDriverLog(bool verbose, TOutput output);
    ~TDriverLog();
    TDriverLog(const TDriverLog&) = delete;
    TDriverLog& operator=(const TDriverLog&) = delete;

    // Why USB sensors cannot be used at all, as said at start (empty: they can).
    void SetUsbUnavailable(const std::string& why) { FUsbUnavailable = why; }

    // Takes over the form's messages and the process's link reports, and looks at the settings
    // and the link once a second on loop. Detach (or destruction) gives them back.
    void Attach(TNX7_ProcessForm& form, MainLoop& loop);
    void Detach();

    // A message of the form: raw diagnostics ("Comms 3") only when verbose and never once the
    // stop has begun; the rest as they come.
    void FormLine(const std::string& line);
    // A link report, from whichever thread: said when it differs from the last one said.
    void Link(const TLinkEvent& event);
    // The once-a-second look: settings that leave the pointer still, a link open but silent.
    void Watch();

    // The status line's part about settings that leave the pointer still, " | …" or "".
    static std::string PointerStatus(TNX7_ProcessForm& form);
    // The settings of the form as they are now, for the notices.
    static std::vector<TPointerNotice> CurrentNotices(TNX7_ProcessForm& form);

  private:
    void Say(const std::string& line) {
        if (FOutput) FOutput(line);
    }
    void WatchPointer();
    void WatchLink();

    bool FVerbose;
    TOutput FOutput;
    std::string FUsbUnavailable;
    TNX7_ProcessForm* FForm = nullptr;
    MainLoop* FLoop = nullptr;
    int FTimer = 0;

    std::string FLastLinkKey; // the last link report said (guarded by the reporter)
    uint32_t FLastUniformSaid = 0;
    bool FUniformSaid = false;
    bool FPointerKnown = false;        // the notices have been looked at since the start
    std::vector<std::string> FNotices; // the notices last said, by State
    uint64_t FLastScans = 0;
    int FQuietSeconds = 0;
    bool FQuietSaid = false;
};
