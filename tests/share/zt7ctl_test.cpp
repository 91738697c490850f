// zt7ctl against a scripted master.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
    EXPECT_NE(noMaster.out.find(
                  "no ZT7_DRIVER running for this user (ZT7_SHM_NAMESPACE=" + ns.Name() + ")"),
              std::string::npos)
        << noMaster.out;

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
        {{"--count", "2", "get", "Comm", "Port"},
         1,
         "--changes N stops watch after N changes, "
         "--elements N gives the element count"},
        {{"--changes", "2", "get", "Comm", "Port"}, 1, "--changes goes with watch only"},
        {{"--elements=x", "get", "Comm", "Port"}, 1, "--elements needs a number 1..128"},
        {{"--timeout"}, 1, "--timeout needs a number of seconds"},
        {{"get", "Comm", "Port", "Integer"}, 2, "unknown type 'Integer'"},
        {{"set", "Comm", "Port", "Int", "abc"}, 2, "bad value 'abc' for type Int"},
        {{"set", "Comm", "Port", "Int", "99999999999"}, 2, "bad value"},
        {{"set", "Comm", "Port", "Int", "12x"}, 2, "bad value"},
        {{"set", "Comm", "Port", "Int"}, 1, "set needs a VALUE"},
        {{"set", "Output", "Enabled", "Bool", "yes"}, 2, "bad value 'yes' for type Bool"},
        {{"set", "Damped", "SnapRadius", "Float", "nan"}, 2, "bad value"},
        {{"set", "Damped", "SnapRadius", "Float", "1e40"}, 2, "bad value"},
        {{"get", "Comm", "Port", "Float"},
         4,
         "ZT7_DRIVER has no variable Comm Port Float; it has Comm Port Int"},
        {{"get", "Comm", "Prot"}, 4, "did you mean Comm Port? (zt7ctl list shows them all)"},
        {{"get", "Grapher0", "Data", "Float", "2"}, 4, "it has Grapher0 Data Float 4"},
        {{"list", "Nowhere"}, 4, "ZT7_DRIVER has no section Nowhere; it has Comm, Damped"},
        {{"status"}, 1, "CMD is one of Save, Load, Reset, Terminate, LogRecord, LogPlay, LogStop"},
        {{"status", "Frobnicate"},
         4,
         "no command 'Frobnicate'; commands: Save, Load, Reset, Terminate, LogRecord, LogPlay, "
         "LogStop"},
        {{"get", "Grapher0", "Data", "Float", "300"}, 2, "COUNT must be 1..128"},
    };
    for (const Case& c : cases) {
        Result r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    for (const char* opt : {"--help", "-h"}) {
        Result help = Ctl({opt});
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find("usage: zt7ctl"), std::string::npos);
        // Every command status knows, and the coded settings.
        for (const char* word : {"Save", "Load", "Reset", "Terminate", "LogRecord", "LogPlay",
                                 "LogStop", "0 none, 1–8 COM1–8, 9 USB", "5 38400",
                                 "6 as 4, plus a right click", "0 user, 1 linear", "7  set:"})
            EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    for (const char* opt : {"--version", "-V"}) {
        Result version = Ctl({opt});
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out.rfind("zt7ctl ZT7.", 0), 0u) << version.out;
    }
}

// A lookup of a name the driver did not register leaves nothing behind in /dev/shm: not the
// variable's objects, and with no driver not even the group's.
TEST_F(Zt7ctl, TyposLeaveNothingBehind) {
    const std::vector<std::vector<std::string>> typos = {
        {"get", "comm", "prot", "Int"},
        {"get", "Comm", "Port", "Float"},
        {"set", "Comm", "Port", "Float", "1"},
        {"watch", "Nope", "X", "Int", "--timeout", "1"},
        {"status", "Bogus"},
        {"get", "Grapher0", "Data", "Float", "3"},
        {"list", "Nope"},
        {"get", "Comm", "Port", "Int"},
    };
    for (const auto& args : typos) {
        Result r = Ctl(args);
        EXPECT_EQ(r.code, args[1] == "Bogus" ? 4 : 3) << r.out;
    }
    EXPECT_EQ(ns.Files(), std::vector<std::string>{}) << "no driver: nothing may be created";

    StartMaster();
    auto before = ns.Files();
    std::sort(before.begin(), before.end());
    struct Variant {
        const char* name;
        bool withList; // a driver of an older build publishes no list of its variables
    };
    for (const Variant& variant : {Variant{"with the list", true}, Variant{"without it", false}}) {
        SCOPED_TRACE(variant.name);
        if (!variant.withList) {
            ASSERT_TRUE(std::filesystem::remove(ns.Path("IdxGrp")));
        }
        for (const auto& args : typos) {
            if (args[0] == "list" && !variant.withList) continue;
            Result r = Ctl(args);
            EXPECT_EQ(r.code, args == typos.back() ? 0 : 4) << r.out;
        }
        auto after = ns.Files();
        std::sort(after.begin(), after.end());
        if (!variant.withList) {
            before.erase(std::find(before.begin(), before.end(), ns.Name() + "-IdxGrp"));
        }
        EXPECT_EQ(after, before);
    }
}

// list: every variable of the master once, with its type, count and value; a section alone.
TEST_F(Zt7ctl, ListShowsTheMastersVariables) {
    StartMaster();
    master->Cmd("add Comm Port Int 1"); // a second registration of a variable: listed once
    master->Cmd("set 0 0 7");
    master->Cmd("set 4 2 -1.5");
    ASSERT_TRUE(master->WaitEvent("change Grapher0 Data 0", 3000));
    Result all = Ctl({"list"});
    EXPECT_EQ(all.code, 0) << all.out;
    EXPECT_EQ(all.out, "Comm     Port       Int     1 7\n"
                       "Damped   SnapRadius Float   1 0\n"
                       "Status   Save       Int     1 0\n"
                       "Output   Enabled    Bool    1 0\n"
                       "Grapher0 Data       Float   4 0 0 -1.5 0\n"
                       "Status   Terminate  Int     1 0\n");
    Result one = Ctl({"list", "status"});
    EXPECT_EQ(one.out, "Status Save      Int   1 0\n"
                       "Status Terminate Int   1 0\n");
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
    Result set = Ctl({"set", "Comm", "Port", "Int", "0x9"});
    EXPECT_EQ(set.code, 0) << set.out;
    EXPECT_EQ(master->Cmd("get 0 0"), "9");
    // set returns only after the master's handlers have seen the change.
    EXPECT_EQ(master->TakeEvents(), std::vector<std::string>{"change Comm Port 9"});

    EXPECT_EQ(Ctl({"set", "Output", "Enabled", "Bool", "true"}).code, 0);
    EXPECT_EQ(master->Cmd("get 3 0"), "1");
    EXPECT_EQ(
        Ctl({"set", "--index", "2", "--elements", "4", "Grapher0", "Data", "Float", "2.5"}).code,
        0);
    EXPECT_EQ(master->Cmd("get 4 2"), "2.5");
    // Type and count from the master's list, names in any letter case, --opt=VALUE as --opt VALUE.
    EXPECT_EQ(Ctl({"set", "--index=3", "grapher0", "data", "-4"}).code, 0);
    EXPECT_EQ(master->Cmd("get 4 3"), "-4");
    EXPECT_EQ(Ctl({"get", "Grapher0", "Data", "--timeout=2"}).out, "0 0 2.5 -4\n");
    EXPECT_EQ(Ctl({"set", "Grapher0", "Data", "--index", "1", "--", "-3"}).code, 0);
    EXPECT_EQ(master->Cmd("get 4 1"), "-3");

    EXPECT_EQ(Ctl({"status", "Save"}).code, 0);
    EXPECT_EQ(Ctl({"status", "Save"}).code, 0);
    EXPECT_EQ(master->Cmd("get 2 0"), "2");
}

// watch prints a value when it changes: a write of the value already there is no change.
TEST_F(Zt7ctl, WatchPrintsChanges) {
    StartMaster();
    Peer watch({ZT7CTL, "watch", "Comm", "Port", "Int", "--changes=2", "--timeout", "10"}, true);
    EXPECT_EQ(watch.ReadLine(3000), "0") << "the value to begin with";
    master->Cmd("set 0 0 1");
    EXPECT_EQ(watch.ReadLine(3000), "1");
    master->Cmd("set 0 0 1");
    master->Cmd("setx 0 0 5"); // X writes are not changes
    master->Cmd("set 0 0 2");
    EXPECT_EQ(watch.ReadLine(3000), "2");
    EXPECT_EQ(watch.Wait(3000), 0);

    Result timedOut = Ctl({"watch", "Comm", "Port", "Int", "--changes", "3", "--timeout", "0.2"});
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
    EXPECT_NE(out.find("Comm Port: wrote 5 but the driver holds 9"), std::string::npos) << out;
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
