// zt7ctl against a scripted master.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "shmtest.h"

namespace {

struct Result {
    int code;
    std::string out; // standard output and error together
};

Result Ctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZT7CTL};
    argv.insert(argv.end(), args.begin(), args.end());
    Peer p(argv, true);
    p.CloseInput();
    Result r;
    r.out = p.ReadAll(10000);
    r.code = p.Wait(10000);
    return r;
}

class Zt7ctl : public ::testing::Test {
  protected:
    // native: the master polls by itself, as the driver does; with a panel attached it polls
    // every 50 ms. Otherwise it polls only when the test says "tick".
    void StartMaster(bool native = true) {
        std::vector<std::string> argv{ZT7_SHARE_PEER};
        if (native) argv.push_back("--native");
        master = std::make_unique<Peer>(argv);
        master->Cmd("add Comm Port Int 1");
        master->Cmd("add Damped SnapRadius Float 1");
        master->Cmd("add Status Save Int 1");
        master->Cmd("add Output Enabled Bool 1");
        master->Cmd("add Grapher0 Data Float 4");
        master->Cmd("add Status Terminate Int 1");
        master->Cmd("master");
        master->Cmd("active 1");
        if (!native) return;
        panel = std::make_unique<Peer>(std::vector<std::string>{ZT7_SHARE_PEER});
        panel->Cmd("add Comm Port Int 1");
        panel->Cmd("active 1");
        WaitForSlave();
    }
    // Until this many slaves have attached (zt7ctl started in the background).
    bool WaitForSlave(int slaves = 1) {
        const std::string want = "slaves=" + std::to_string(slaves);
        for (int i = 0; i < 200; ++i) {
            if (master->Cmd("status").find(want) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Manual master: poll ticks until the background zt7ctl ends; its exit code, -1 if it
    // never does.
    int TickUntilDone(Peer& ctl) {
        for (int i = 0; i < 500; ++i) {
            master->Cmd("tick");
            const int code = ctl.Wait(10);
            if (code >= 0) return code;
        }
        return -1;
    }
    // Manual master: until its copy of variable `index` reads `value`.
    bool WaitForValue(int index, const std::string& value) {
        for (int i = 0; i < 500; ++i) {
            if (master->Cmd("get " + std::to_string(index) + " 0") == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    ShmNamespace ns;
    std::unique_ptr<Peer> master;
    std::unique_ptr<Peer> panel;
};

} // namespace

TEST_F(Zt7ctl, ErrorsAreClearAndNonZero) {
    Result noMaster = Ctl({"get", "Comm", "Port", "Int"});
    EXPECT_EQ(noMaster.code, 3);
    EXPECT_NE(noMaster.out.find("no master present"), std::string::npos) << noMaster.out;

    StartMaster();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 1, "usage"},
        {{"frobnicate"}, 1, "unknown command"},
        {{"get", "Comm"}, 1, "usage"},
        {{"--bogus", "get", "Comm", "Port", "Int"}, 1, "unknown option"},
        {{"get", "Comm", "Port", "Integer"}, 2, "unknown type 'Integer'"},
        {{"set", "Comm", "Port", "Int", "abc"}, 2, "bad value 'abc' for type Int"},
        {{"set", "Comm", "Port", "Int", "99999999999"}, 2, "bad value"},
        {{"set", "Comm", "Port", "Int", "12x"}, 2, "bad value"},
        {{"set", "Output", "Enabled", "Bool", "yes"}, 2, "bad value 'yes' for type Bool"},
        {{"set", "Damped", "SnapRadius", "Float", "nan"}, 2, "bad value"},
        {{"set", "Damped", "SnapRadius", "Float", "1e40"}, 2, "bad value"},
        {{"get", "Comm", "Port", "Float"}, 4, "the master has no variable Comm/Port"},
        {{"status", "Frobnicate"}, 4, "the master has no variable Status/Frobnicate"},
        {{"get", "Grapher0", "Data", "Float", "300"}, 2, "COUNT must be 1..128"},
    };
    for (const Case& c : cases) {
        Result r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    Result help = Ctl({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: zt7ctl"), std::string::npos);
}

TEST_F(Zt7ctl, GetSetAndStatusCommands) {
    StartMaster();
    master->Cmd("set 0 0 7");
    master->Cmd("set 1 0 0.05");
    master->Cmd("set 4 3 -1.5");
    EXPECT_EQ(Ctl({"get", "Comm", "Port", "Int"}).out, "7\n");
    EXPECT_EQ(Ctl({"get", "Damped", "SnapRadius", "float"}).out, "0.05\n");
    EXPECT_EQ(Ctl({"get", "Grapher0", "Data", "Float", "4"}).out, "0 0 0 -1.5\n");

    EXPECT_TRUE(master->WaitEvent("change Grapher0 Data 0", 3000)); // the last of the three
    master->TakeEvents();
    Result set = Ctl({"set", "Comm", "Port", "Int", "0x10"});
    EXPECT_EQ(set.code, 0) << set.out;
    EXPECT_EQ(master->Cmd("get 0 0"), "16");
    // set returns only after the master's handlers have seen the change.
    EXPECT_EQ(master->TakeEvents(), std::vector<std::string>{"change Comm Port 16"});

    EXPECT_EQ(Ctl({"set", "Output", "Enabled", "Bool", "true"}).code, 0);
    EXPECT_EQ(master->Cmd("get 3 0"), "1");
    EXPECT_EQ(Ctl({"set", "--index", "2", "--count", "4", "Grapher0", "Data", "Float", "2.5"}).code,
              0);
    EXPECT_EQ(master->Cmd("get 4 2"), "2.5");

    EXPECT_EQ(Ctl({"status", "Save"}).code, 0);
    EXPECT_EQ(Ctl({"status", "Save"}).code, 0);
    EXPECT_EQ(master->Cmd("get 2 0"), "2");
}

TEST_F(Zt7ctl, WatchPrintsChanges) {
    StartMaster();
    Peer watch({ZT7CTL, "watch", "Comm", "Port", "Int", "--count", "2", "--timeout", "10"}, true);
    ASSERT_TRUE(WaitForSlave(2));
    master->Cmd("set 0 0 1");
    EXPECT_EQ(watch.ReadLine(3000), "1");
    master->Cmd("setx 0 0 5"); // X writes are not changes
    master->Cmd("set 0 0 2");
    EXPECT_EQ(watch.ReadLine(3000), "2");
    EXPECT_EQ(watch.Wait(3000), 0);

    Result timedOut = Ctl({"watch", "Comm", "Port", "Int", "--count", "3", "--timeout", "0.2"});
    EXPECT_EQ(timedOut.code, 5);
    EXPECT_EQ(Ctl({"watch", "Comm", "Port", "Int", "--timeout", "0.2"}).code, 0);
}

// A value written while the master is still starting would be overwritten by the master's first
// flush of its start values: zt7ctl writes only once that flush is done.
TEST_F(Zt7ctl, SetWaitsForTheMasterToFinishStarting) {
    StartMaster(/*native=*/false);
    master->Cmd("active 0");
    master->Cmd("setx 1 0 0.05"); // a start value, flushed by the first tick after activation
    master->Cmd("active 1");
    // A master that never finishes starting: nothing is written, and zt7ctl says what it waited
    // for.
    Result stuck = Ctl({"set", "Damped", "SnapRadius", "Float", "0.75", "--timeout", "0.3"});
    EXPECT_EQ(stuck.code, 5);
    EXPECT_NE(stuck.out.find("timed out waiting for the driver to finish starting"),
              std::string::npos)
        << stuck.out;
    EXPECT_EQ(master->Cmd("status").find("slaves=1"), std::string::npos);

    Peer ctl({ZT7CTL, "set", "Damped", "SnapRadius", "Float", "0.25", "--timeout", "20"}, true);
    ASSERT_TRUE(WaitForSlave());
    EXPECT_EQ(TickUntilDone(ctl), 0) << ctl.ReadAll(100);
    EXPECT_EQ(master->Cmd("get 1 0"), "0.25") << "the start value came over it";
    master->Cmd("tick");
    EXPECT_EQ(master->Cmd("get 1 0"), "0.25");
}

// set reads the value back once the master has dispatched it, and says so when it was not kept.
TEST_F(Zt7ctl, SetFailsWhenTheValueIsNotKept) {
    StartMaster(/*native=*/false);
    master->Cmd("tick");
    Peer ctl({ZT7CTL, "set", "Comm", "Port", "Int", "5", "--timeout", "20"}, true);
    ASSERT_TRUE(WaitForValue(0, "5"));
    master->Cmd("set 0 0 9"); // the master's answer to the change: another value
    EXPECT_EQ(TickUntilDone(ctl), 6);
    const std::string out = ctl.ReadAll(1000);
    EXPECT_NE(out.find("Comm/Port: wrote 5 but the driver holds 9"), std::string::npos) << out;
}

// status --wait returns only once the master has written the counter back and finished the poll
// that acted on it; Terminate --wait once the master has left.
TEST_F(Zt7ctl, StatusWaitEndsWhenTheMasterHasActed) {
    StartMaster(/*native=*/false);
    master->Cmd("tick");
    Peer save({ZT7CTL, "status", "Save", "--wait", "--timeout", "20"}, true);
    ASSERT_TRUE(WaitForValue(2, "1"));
    for (int i = 0; i < 5; ++i)
        master->Cmd("tick");
    EXPECT_EQ(save.Wait(200), -1) << "returned before the master took the command";
    master->Cmd("set 2 0 0"); // taken: written back to 0, then acted on
    EXPECT_EQ(TickUntilDone(save), 0) << save.ReadAll(100);

    Peer quit({ZT7CTL, "status", "Terminate", "--wait", "--timeout", "20"}, true);
    ASSERT_TRUE(WaitForValue(5, "1"));
    master->Cmd("set 5 0 0");
    master->Cmd("tick");
    master->Cmd("active 0");
    EXPECT_EQ(quit.Wait(5000), 0) << quit.ReadAll(100);

    Result noWaitForGet = Ctl({"get", "--wait", "Comm", "Port", "Int"});
    EXPECT_EQ(noWaitForGet.code, 1);
}
