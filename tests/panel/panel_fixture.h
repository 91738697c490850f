// A control panel in the test process, joined as a slave to a master in a process of its own that
// stands for the driver; virtual time drives the panel's timer and both share managers' polls.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panel/main.h"
#include "platform/manualloop.h"
#include "platform/shm.h"
#include "share/ipthread.h"
#include "share/sharemanbase.h"
#include "share/sharevarbase.h"
#include "share/sharevarpoly.h"

inline void EnsurePanelApp() {
    static int argc = 1;
    static char name[] = "test_panel";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        auto* app = new QApplication(argc, argv);
        app->setQuitOnLastWindowClosed(false);
    }
}

class DriverSide;

// One of the stand-in driver's variables, read and written in the stand-in's process.
class DriverVar {
public:
    DriverVar(DriverSide* side, std::string key) : FSide(side), FKey(std::move(key)) {}
    void SetValueInt(int32_t v) { SetA(0, std::to_string(v)); }
    void SetValueBool(bool v) { SetA(0, v ? "1" : "0"); }
    void SetValueFloat(float v) { SetValueFloatA(0, v); }
    void SetValueFloatA(int index, float v);
    int32_t GetValueInt() { return static_cast<int32_t>(std::strtol(GetA(0).c_str(), nullptr, 10)); }
    bool GetValueBool() { return GetA(0) == "1"; }
    float GetValueFloat() { return std::strtof(GetA(0).c_str(), nullptr); }
    int GetID();

private:
    void SetA(int index, const std::string& value);
    std::string GetA(int index);
    DriverSide* FSide;
    std::string FKey;
};

// The driver's end of the variables: a master in a process of its own (driver_standin), so the
// panel joins as the slave it always is. Keeps a log of every change the stand-in is told of.
class DriverSide {
public:
    DriverSide() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        FPid = fork();
        if (FPid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            execl(ZT7_DRIVER_STANDIN, ZT7_DRIVER_STANDIN, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        FIn = in[1];
        FOut = out[0];
        EXPECT_EQ(Read(), "ready") << "the stand-in driver did not start as master";
    }
    ~DriverSide() {
        if (FPid > 0) {
            Command("quit");
            close(FIn);
            int status = 0;
            waitpid(FPid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stand-in driver status " << status;
        }
        if (FOut >= 0) close(FOut);
    }
    DriverSide(const DriverSide&) = delete;
    DriverSide& operator=(const DriverSide&) = delete;

    DriverVar* operator[](const std::string& key) {
        auto it = FVars.find(key);
        if (it == FVars.end()) it = FVars.emplace(key, std::make_unique<DriverVar>(this, key)).first;
        return it->second.get();
    }
    int ChangesOf(const std::string& key) const {
        int n = 0;
        for (const auto& c : Changes) n += c == key;
        return n;
    }
    // Virtual time for the stand-in's share manager (its poll and its change log).
    void Advance(uint32_t ms) { Command("advance " + std::to_string(ms)); }

    // Sends a command and returns its answer (the text after "ok "); change lines that come
    // first are logged.
    std::string Command(const std::string& line) {
        const std::string s = line + "\n";
        if (write(FIn, s.data(), s.size()) != static_cast<ssize_t>(s.size())) {
            ADD_FAILURE() << "stand-in driver gone at: " << line;
            return {};
        }
        return Read();
    }

    std::vector<std::string> Changes;

private:
    std::string Read() {
        for (;;) {
            const size_t nl = FBuf.find('\n');
            if (nl != std::string::npos) {
                std::string l = FBuf.substr(0, nl);
                FBuf.erase(0, nl + 1);
                if (l.rfind("change ", 0) == 0) {
                    Changes.push_back(l.substr(7));
                    continue;
                }
                if (l.rfind("ok", 0) == 0) return l.size() > 3 ? l.substr(3) : std::string();
                ADD_FAILURE() << "stand-in driver said: " << l;
                continue;
            }
            pollfd p{FOut, POLLIN, 0};
            char buf[4096];
            if (poll(&p, 1, 10000) <= 0) {
                ADD_FAILURE() << "no answer from the stand-in driver";
                return {};
            }
            const ssize_t n = read(FOut, buf, sizeof buf);
            if (n <= 0) {
                ADD_FAILURE() << "the stand-in driver ended";
                return {};
            }
            FBuf.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t FPid = -1;
    int FIn = -1, FOut = -1;
    std::string FBuf;
    std::map<std::string, std::unique_ptr<DriverVar>> FVars;
};

inline void DriverVar::SetValueFloatA(int index, float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    SetA(index, buf);
}
inline void DriverVar::SetA(int index, const std::string& value) {
    FSide->Command("set " + FKey + " " + std::to_string(index) + " " + value);
}
inline std::string DriverVar::GetA(int index) { return FSide->Command("get " + FKey + " " + std::to_string(index)); }
inline int DriverVar::GetID() { return std::atoi(FSide->Command("id " + FKey).c_str()); }

class PanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsurePanelApp(); }

    void SetUp() override {
        static int counter = 0;
        FNamespace = "zt7paneltest-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        setenv("ZT7_SHM_NAMESPACE", FNamespace.c_str(), 1);
        char tmpl[] = "/tmp/zt7-panel-XXXXXX";
        Dir = mkdtemp(tmpl);
        Dir += "/";
        // Leaving the shared variables pauses a second for the user's sake; not for tests.
        TShareManBase::SetDeactivatePause(0);
        MainLoop::SetCurrent(&Loop);
        if (WithDriver()) {
            Driver = std::make_unique<DriverSide>();
            // What a real driver does when one runs already: leave at once, with status 0.
            std::ofstream(Dir + "ZT7_DRIVER") << "#!/bin/sh\nexit 0\n";
            std::filesystem::permissions(Dir + "ZT7_DRIVER", std::filesystem::perms::owner_all);
        }
        BeforeMain();
        PanelOptions options;
        options.exePath = Dir + "ZT7_Control_En";  // the driver is started from beside it
        Main = std::make_unique<TNXGF7_Main>(options);
        Main->show();
        // The first timer tick joins the shared variables, as a slave.
        Tick();
        ASSERT_TRUE(TShareManBase::GetShareManBase()->GetActive());
        ASSERT_FALSE(TShareManBase::GetShareManBase()->GetMaster());
        if (Driver) Driver->Changes.clear();
    }

    void TearDown() override {
        Main.reset();
        Driver.reset();
        MainLoop::SetCurrent(nullptr);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(FNamespace + "-", 0) == 0) std::filesystem::remove(e.path(), ec);
        std::filesystem::remove_all(Dir, ec);
        unsetenv("ZT7_SHM_NAMESPACE");
    }

    virtual void BeforeMain() {}
    // false: no driver at all, as on a machine where none was started.
    virtual bool WithDriver() const { return true; }

    // Time passes for the panel and the driver alike, in steps of the polls of both (50 ms while
    // a panel is attached).
    void Advance(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kStepMs) {
            Loop.Advance(kStepMs);
            if (Driver) Driver->Advance(kStepMs);
        }
    }
    // One second: one panel timer tick and twenty polls.
    void Tick(int seconds = 1) { Advance(1000 * static_cast<uint32_t>(seconds)); }
    // One poll of the panel's share manager.
    void Poll(int n = 1) { Advance(kStepMs * static_cast<uint32_t>(n)); }
    void Show(QWidget* tab) {
        Main->ShowSection(tab);
        QApplication::processEvents();  // let the page lay itself out, as the event loop would
    }

    static constexpr uint32_t kStepMs = 50;
    ManualLoop Loop;
    std::string FNamespace;
    std::string Dir;
    std::unique_ptr<DriverSide> Driver;
    std::unique_ptr<TNXGF7_Main> Main;
};
