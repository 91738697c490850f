// ZT7_Control_En: the control panel of the touch-screen driver.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "panel/language.h"
#include "panel/main.h"
#include "panel/options.h"
#include "panel/qtloop.h"
#include "platform/driverprocess.h"
#include "platform/settingsfolder.h"
#include "platform/signals.h"
#include "platform/spawn.h"

// An error escaping an event handler is shown and the panel carries on.
class PanelApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QMessageBox::critical(nullptr, QStringLiteral("ZT7_Control_En"), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(nullptr, QStringLiteral("ZT7_Control_En"),
                                  QCoreApplication::translate("PanelApplication", "Unknown error"));
        }
        return false;
    }
};

namespace {

const char kNoDisplay[] = "ZT7_Control_En: no display: set DISPLAY or WAYLAND_DISPLAY, or use zt7ctl";

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The display named by Qt's own option (-display NAME), for the message when it cannot be opened.
std::string gDisplayOption;

// Somewhere to open the window: a display, or a platform the user chose for Qt.
bool DisplayNamed(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i)
        if ((args[i] == "-display" || args[i] == "--display") && i + 1 < args.size() &&
            !args[i + 1].empty())
            gDisplayOption = args[i + 1];
    if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
    if (!gDisplayOption.empty()) return true;
    for (const std::string& a : args)
        if (a.rfind("-platform", 0) == 0 || a.rfind("--platform", 0) == 0) return true;
    return false;
}

// While Qt opens its display, its messages wait here: a display that cannot be opened ends in
// Qt's fatal error and an abort, which becomes our one line and status 1 instead.
QtMessageHandler gPrevious = nullptr;
std::vector<std::pair<QtMsgType, QString>> gHeld;

void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        gHeld.emplace_back(type, message);
        return;
    }
    std::string line = kNoDisplay;
    if (!gDisplayOption.empty())
        line += " (cannot open display " + gDisplayOption + ")";
    else if (Set("DISPLAY"))
        line += std::string(" (cannot open display ") + std::getenv("DISPLAY") + ")";
    line += "\n";
    [[maybe_unused]] const ssize_t n = write(2, line.data(), line.size());
    _exit(kPanelExitNoDisplay);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    PanelOptions options;
    std::string error;
    switch (ParsePanelOptions(args, options, error)) {
        case PanelCommand::Error:
            std::fprintf(stderr, "ZT7_Control_En: %s\n", error.c_str());
            return kPanelExitUsage;
        case PanelCommand::Help:
            std::fputs(PanelUsage().c_str(), stdout);
            return kPanelExitOk;
        case PanelCommand::Version:
            std::printf("%s\n", PanelVersion().c_str());
            return kPanelExitOk;
        case PanelCommand::Run:
            break;
    }
    if (!DisplayNamed(args)) {
        std::fprintf(stderr, "%s\n", kNoDisplay);
        return kPanelExitNoDisplay;
    }

    // Before Qt starts its threads: SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C) are taken on the
    // main loop, so the panel leaves the shared variables as a closed window does.
    BlockShutdownSignals();

    // Qt's warnings on the way are passed on once the display is open; its fatal error is
    // replaced by one line.
    gPrevious = qInstallMessageHandler(StartupMessages);
    PanelApplication app(argc, argv);
    qInstallMessageHandler(gPrevious);
    for (const auto& [type, message] : gHeld)
        if (gPrevious) gPrevious(type, QMessageLogContext(), message);
    gHeld.clear();
    ApplyPanelLanguage(options.language);

    QtLoop loop;
    MainLoop::SetCurrent(&loop);
    options.exePath = ExecutablePath();
    if (options.exePath.empty()) options.exePath = argv[0];
    // The driver's rule; the driver started from here is given the same folder.
    const TSettingsFolder folder = ResolveSettingsFolder(options.settingsDir, FolderOf(options.exePath));
    if (folder.Error.empty())
        options.settingsDir = folder.Path;
    else
        std::fprintf(stderr, "ZT7_Control_En: %s\n", folder.Error.c_str());
    int rc = 0;
    {
        TNXGF7_Main main(options);
        SignalWatch shutdownSignals;
        if (!shutdownSignals.Start(loop, [&](int signo) {
                std::fprintf(stderr, "ZT7_Control_En: %s received, leaving\n",
                             signo == SIGTERM ? "SIGTERM" : signo == SIGINT ? "SIGINT" : "SIGHUP");
                loop.Quit(0);
            }))
            std::fprintf(stderr, "ZT7_Control_En: warning: cannot watch SIGTERM, SIGINT and SIGHUP "
                                 "(%s): they end the panel without leaving the shared variables\n",
                         std::strerror(errno));
        main.show();
        rc = loop.Run();
    }
    MainLoop::SetCurrent(nullptr);
    return rc;
}
