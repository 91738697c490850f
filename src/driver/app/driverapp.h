// The ZT7_DRIVER program around the processing form: command line, single instance, main loop,
// signals, mouse sink and the human-readable status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TNX7_ProcessForm;

struct TDriverOptions {
    std::string Directory;       // --dir; empty: the executable's folder
    std::string Mouse = "auto";  // --mouse
    bool Verbose = false;        // --verbose / --foreground
    bool Help = false;
    bool Version = false;
    bool Check = false;          // --check: report what the driver needs, then exit
    int StatusIntervalMs = 1000;
};

// Parses argv (without argv[0]); false with a message in error for anything not understood.
bool ParseDriverOptions(const std::vector<std::string>& args, TDriverOptions& options,
                        std::string& error);
std::string DriverUsage();
std::string DriverVersion();

// The --verbose status line, once a second: the link as it is at that moment (its device open,
// scans arriving since the previous line, a faulty signal), levels, counters, axis trouble and
// the settings that leave the pointer still.
class TDriverStatus {
  public:
    std::string Line(TNX7_ProcessForm& form);

  private:
    uint64_t FLastScans = 0;
};

// Runs the driver until Terminate, SIGTERM or SIGINT. Returns the process exit code: 0 also when
// another driver already runs (the duplicate leaves at once, silently).
int RunDriver(const TDriverOptions& options, const std::string& executablePath);
