// ZT7_DRIVER started as a program, with a shared-memory namespace, lock folder and settings
// folder of the test's own; the n-th driver started writes driverN.out and driverN.err, and
// zt7ctl reaches it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testenv.h"

struct DriverRun : ::testing::Test {
    TestShmNamespace ns;
    TempDir dir;  // settings
    TempDir run;  // lock file, program output, the simulator's link
    int started = 0;

    std::vector<std::string> Env() const {
        return {"ZT7_SHM_NAMESPACE=" + ns.Name(), "XDG_RUNTIME_DIR=" + run.Path(),
                "ZT7_NO_PRIORITY=1", "ZT7_COM1=" + run.File("sensor")};
    }
    std::unique_ptr<ChildProcess> StartDriver(std::vector<std::string> extra = {}) {
        auto p = std::make_unique<ChildProcess>();
        std::vector<std::string> argv = {ZT7_DRIVER_PATH, "--dir=" + dir.Path(), "--mouse=log"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const std::string tag = "driver" + std::to_string(started++);
        EXPECT_TRUE(p->Start(argv, Env(), run.File(tag + ".out"), run.File(tag + ".err")));
        return p;
    }
    std::string ErrText(int n) const {
        return ReadWholeFile(run.File("driver" + std::to_string(n) + ".err"));
    }
    // zt7ctl with the test's environment; its exit status, and its stdout in *out.
    int Ctl(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), ZT7CTL_PATH);
        std::string o;
        const int code = RunProgram(args, Env(), o, 15000);
        if (out) *out = o;
        return code;
    }
    // The driver's heartbeat, or -1 when no driver answers.
    int HeartBeat() {
        std::string out;
        return Ctl({"get", "Status", "HeartBeat", "Int"}, &out) == 0 ? std::atoi(out.c_str()) : -1;
    }
};
