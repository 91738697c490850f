// The control panel's command line.
#pragma once

#include <string>
#include <vector>

struct PanelOptions;

enum class PanelCommand { Run, Help, Version, Error };

// Reads --dir=DIR or --dir DIR, --lang=LANG or --lang LANG, --help, --version. Options of Qt's
// own (-platform, -display and the like) are left for Qt. Error: `error` says what is wrong.
PanelCommand ParsePanelOptions(const std::vector<std::string>& args, PanelOptions& options,
                               std::string& error);

std::string PanelUsage();
std::string PanelVersion();

// Exit statuses of ZT7_Control_En.
constexpr int kPanelExitOk = 0;
constexpr int kPanelExitNoDisplay = 1;
constexpr int kPanelExitUsage = 2;
