#include "panel/options.h"

#include "panel/language.h"
#include "panel/main.h"

namespace {

// Qt's own options, with or without a value: handed to Qt untouched.
bool IsQtOption(const std::string& a, bool& takesValue) {
    static const char* const withValue[] = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin",
        "-display",  "-qwindowgeometry",    "-qwindowicon",   "-qwindowtitle",
        "-style",    "-stylesheet",         "-session"};
    static const char* const alone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    std::string name = a;
    if (name.rfind("--", 0) == 0) name.erase(0, 1);
    const auto eq = name.find('=');
    if (eq != std::string::npos) name.erase(eq);
    for (const char* w : withValue)
        if (name == w) {
            takesValue = eq == std::string::npos;
            return true;
        }
    for (const char* w : alone)
        if (name == w) {
            takesValue = false;
            return true;
        }
    return false;
}

} // namespace

PanelCommand ParsePanelOptions(const std::vector<std::string>& args, PanelOptions& options,
                               std::string& error) {
    PanelCommand command = PanelCommand::Run;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
            std::string dir;
            if (a == "--dir") {
                if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) dir = args[++i];
            } else {
                dir = a.substr(6);
            }
            if (dir.empty()) {
                error = "--dir needs a folder: --dir=DIR or --dir DIR";
                return PanelCommand::Error;
            }
            options.settingsDir = dir;
        } else if (a == "--lang" || a.rfind("--lang=", 0) == 0) {
            std::string lang;
            if (a == "--lang") {
                if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) lang = args[++i];
            } else {
                lang = a.substr(7);
            }
            PanelLanguage parsed = PanelLanguage::Japanese;
            if (lang.empty()) {
                error = "--lang needs a language: --lang=en or --lang=ja";
                return PanelCommand::Error;
            }
            if (!ParsePanelLanguage(lang, parsed)) {
                error = "unknown language '" + lang + "': --lang=en (English) or --lang=ja (Japanese)";
                return PanelCommand::Error;
            }
            options.language = parsed == PanelLanguage::English ? "en" : "ja";
        } else if (a == "--help" || a == "-h") {
            command = PanelCommand::Help;
        } else if (a == "--version" || a == "-V") {
            if (command != PanelCommand::Help) command = PanelCommand::Version;
        } else if (bool takesValue = false; IsQtOption(a, takesValue)) {
            if (takesValue) ++i;
        } else {
            error = "unknown option '" + a + "' (see --help)";
            return PanelCommand::Error;
        }
    }
    return command;
}

std::string PanelUsage() {
    return "Usage: ZT7_Control_En [--dir=DIR] [--lang=LANG]\n"
           "Control panel of the ZT7 touch-screen driver: starts ZT7_DRIVER from its own folder,\n"
           "shows whether it is alive and edits its settings. Needs a desktop (X11 or Wayland);\n"
           "without one, use zt7ctl.\n"
           "\n"
           "  --dir=DIR, --dir DIR\n"
           "               settings folder (ZT7.INI, pictures); passed on to the driver it starts\n"
           "               (default: the panel's own folder where it is writable, else\n"
           "               $XDG_CONFIG_HOME/zt7, ~/.config/zt7)\n"
           "  --lang=LANG, --lang LANG\n"
           "               language of the window: ja, the Japanese texts (the default), or en,\n"
           "               English; without --lang the environment variable ZT7_LANG chooses\n"
           "               (ZT7_LANG=en). An unknown --lang is an error; an unknown ZT7_LANG is\n"
           "               reported and the Japanese texts are used\n"
           "  -h, --help   show this text\n"
           "  -V, --version\n"
           "               show the version\n"
           "Every option with a value takes it as --opt VALUE or --opt=VALUE. Qt's own options\n"
           "(-platform NAME, -display NAME, ...) are passed to Qt.\n"
           "\n"
           "Exit status: 0 closed normally, 1 no display to open the window on, 2 bad command "
           "line.\n";
}

std::string PanelVersion() {
    return "ZT7_Control_En NX7.0.0.92";
}
