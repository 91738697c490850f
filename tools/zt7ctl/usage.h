// zt7ctl's help text and its list of the driver's commands.
#pragma once

#include <string>

// Exit status of zt7ctl; 1 to 6 keep the meanings they always had.
enum TCtlExit {
    exOk = 0,
    exUsage = 1,
    exBadInput = 2,
    exNoDriver = 3,
    exUnknownVar = 4,
    exTimeout = 5,
    exNotKept = 6,
    exNotInEffect = 7,
};

// The Status counters the driver acts on, in the order of the help text.
struct TCtlCommand {
    const char* Name;
    const char* What;
};
const TCtlCommand* CtlCommands(int& count);
// "Save, Load, Reset, Terminate, LogRecord, LogPlay, LogStop".
std::string CtlCommandNames();

std::string CtlUsage();
