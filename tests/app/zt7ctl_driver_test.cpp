// zt7ctl against the real driver: list shows what the driver registered, set says what a value
// amounts to, typos leave nothing behind; and the table of setting limits zt7ctl uses agrees with
// the components that read the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "driver/app/settingrules.h"
#include "driver/link/usbsensor.h"
#include "formfixture.h"
#include "share/meminifile.h"
#include "share/sharevarbase.h"

namespace {

// Objects of the namespace in /dev/shm, sorted.
std::vector<std::string> ShmFiles(const std::string& ns) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string n = e.path().filename().string();
        if (n.rfind(ns + "-", 0) == 0) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct CtlResult {
    int code = -1;
    std::string out, err;
};

struct Zt7ctlDriver : ::testing::Test {
    TestShmNamespace ns;
    TempDir dir; // settings
    TempDir run; // lock file, program output
    int runs = 0;

    std::vector<std::string> Env() const {
        return {"ZT7_SHM_NAMESPACE=" + ns.Name(), "XDG_RUNTIME_DIR=" + run.Path(),
                "ZT7_NO_PRIORITY=1"};
    }
    std::unique_ptr<ChildProcess> StartDriver() {
        auto p = std::make_unique<ChildProcess>();
        EXPECT_TRUE(p->Start({ZT7_DRIVER_PATH, "--dir=" + dir.Path(), "--mouse=log"}, Env(),
                             run.File("driver.out"), run.File("driver.err")));
        return p;
    }
    CtlResult Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), ZT7CTL_PATH);
        const std::string tag = "ctl" + std::to_string(runs++);
        CtlResult r;
        ChildProcess p;
        if (!p.Start(args, Env(), run.File(tag + ".out"), run.File(tag + ".err"))) return r;
        if (!p.Wait(15000, r.code)) r.code = -1;
        r.out = ReadWholeFile(run.File(tag + ".out"));
        r.err = ReadWholeFile(run.File(tag + ".err"));
        return r;
    }
    // Until the driver has started and sent its first heartbeat.
    bool WaitUp(int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            CtlResult r = Ctl({"get", "Status", "HeartBeat", "Int"});
            if (r.code == 0 && std::atoi(r.out.c_str()) >= 1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Stop(ChildProcess& driver) {
        EXPECT_EQ(Ctl({"status", "Terminate", "--wait"}).code, 0);
        int code = -1;
        EXPECT_TRUE(driver.Wait(5000, code));
    }
};

// The variables the driver's processing form registers, as its share manager publishes them.
std::vector<TShareIndexEntry> FormRegistration() {
    TempDir dir;
    ManualLoop loop{1000};
    TFakeHidBackend hid;
    MainLoop::SetCurrent(&loop);
    std::vector<TShareIndexEntry> out;
    {
        TProcessFormConfig c;
        c.Directory = dir.Path();
        c.Loop = &loop;
        c.HidBackend = &hid;
        c.StartUsbThread = false;
        c.ShutDownWaitMs = 0;
        TNX7_ProcessForm form(c);
        out = TShareManBase::Existing()->GetRegisteredIndex();
    }
    MainLoop::SetCurrent(nullptr);
    return out;
}

} // namespace

// zt7ctl list prints, in order, exactly the variables the driver's own form registers.
TEST_F(Zt7ctlDriver, ListIsWhatTheDriverRegistered) {
    const std::vector<TShareIndexEntry> registered = FormRegistration();
    ASSERT_GT(registered.size(), 50u);

    auto driver = StartDriver();
    ASSERT_TRUE(WaitUp()) << ReadWholeFile(run.File("driver.err"));
    CtlResult list = Ctl({"list"});
    ASSERT_EQ(list.code, 0) << list.err;
    std::vector<TShareIndexEntry> listed;
    std::map<std::string, std::string> values;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        TShareIndexEntry e;
        f >> e.SecName >> e.VarName >> e.TypeName >> e.Count;
        std::string value;
        std::getline(f, value);
        values[e.SecName + " " + e.VarName] = value.substr(value.find_first_not_of(' '));
        e.Saveable = false;
        listed.push_back(e);
    }
    std::vector<TShareIndexEntry> expected = registered;
    for (TShareIndexEntry& e : expected)
        e.Saveable = false; // not shown
    EXPECT_EQ(listed, expected);
    // --settings: those the form registers as saved in ZT7.INI.
    std::vector<std::string> settings, saved;
    for (const TShareIndexEntry& e : registered)
        if (e.Saveable) saved.push_back(e.SecName + " " + e.VarName);
    std::istringstream settingLines(Ctl({"list", "--settings"}).out);
    for (std::string sec, name, rest;
         settingLines >> sec >> name && std::getline(settingLines, rest);)
        settings.push_back(sec + " " + name);
    EXPECT_EQ(settings, saved);
    EXPECT_FALSE(saved.empty());
    // Values as the driver holds them: the shipped settings, and an array in full.
    EXPECT_EQ(values["Comm Port"], "9");
    EXPECT_EQ(values["Damped SnapRadius"], "0.05");
    const std::string diff = values["Grapher0 Diff"];
    EXPECT_EQ(std::count(diff.begin(), diff.end(), ' ') + 1, 66) << diff;
    Stop(*driver);
}

// set against the driver: a value the driver keeps but does not work with as written is named,
// with what is in effect and what is valid; the value stays as written. Typos create nothing.
TEST_F(Zt7ctlDriver, SetSaysWhatIsInEffect) {
    auto driver = StartDriver();
    ASSERT_TRUE(WaitUp()) << ReadWholeFile(run.File("driver.err"));
    // A follower attached all along, as a panel would be: the driver polls every 50 ms.
    ChildProcess follower;
    ASSERT_TRUE(follower.Start({ZT7CTL_PATH, "watch", "Status", "HeartBeat"}, Env(),
                               run.File("follow.out"), run.File("follow.err")));
    const std::vector<std::string> before = ShmFiles(ns.Name());
    struct Case {
        std::vector<std::string> set;
        int code;
        const char* says;
        const char* holds; // get afterwards
    } cases[] = {
        {{"Comm", "Port", "Int", "42"},
         7,
         "Comm Port: asked 42, in effect 0 (0 none, 1–8 COM1–8, 9 USB)",
         "42"},
        {{"comm", "port", "265"}, 7, "Comm Port: asked 265, in effect 9 (", "265"},
        {{"Comm", "Baud", "Int", "19200"},
         7,
         "Comm Baud: asked 19200, in effect 0 (a position in the list, not the rate: 0 1200, 1 "
         "2400, 2 4800, 3 9600, 4 19200, 5 38400, 6 auto = 9600)",
         "19200"},
        {{"Sense", "FixedThreshold", "Float", "-5"},
         7,
         "Sense FixedThreshold: asked -5, in effect 10 (valid 10–1000)",
         "-5"},
        {{"Output", "PressType", "Int", "99"},
         7,
         "Output PressType: asked 99, in effect 0 (0 no mouse input, 1 move only,",
         "99"},
        {{"Comm", "ReqMuxSize", "32"},
         7,
         "Comm ReqMuxSize: asked 32, in effect 64 (used only while Comm Advanced is 1; valid "
         "0–126)",
         "32"},
        {{"Split", "Split0", "100"},
         7,
         "Split Split0: asked 100, in effect 64 (valid 0–64)",
         "100"},
        {{"Output", "StartDelay", "500"}, 7, "in effect 120 (valid 0–120 seconds)", "500"},
        // The driver writes back what it keeps.
        {{"Damped", "SnapRadius", "5"},
         6,
         "Damped SnapRadius: wrote 5 but the driver holds 0.5: not kept (valid 0.001–0.5)",
         "0.5"},
        {{"Comm", "Baud", "3"}, 0, "", "3"},
        {{"Sense", "FixedThreshold", "250.5"}, 0, "", "250.5"},
        {{"Output", "PressType", "6"}, 0, "", "6"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.set.begin(), c.set.end());
        CtlResult r = Ctl(args);
        SCOPED_TRACE(c.set[0] + " " + c.set[1] + " " + c.set.back());
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.says)
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
        EXPECT_EQ(Ctl({"get", c.set[0], c.set[1]}).out, std::string(c.holds) + "\n");
    }
    // Wrong names, types and counts: refused, and nothing new in /dev/shm.
    for (const std::vector<std::string>& typo :
         std::vector<std::vector<std::string>>{{"get", "comm", "prot", "Int"},
                                               {"get", "Comm", "Port", "Float"},
                                               {"set", "Sense", "FixedThreshold", "Int", "5"},
                                               {"status", "Bogus"},
                                               {"watch", "Grapher0", "Diff", "Float", "2"},
                                               {"list", "Comms"}}) {
        CtlResult r = Ctl(typo);
        EXPECT_EQ(r.code, 4) << r.err;
    }
    EXPECT_EQ(ShmFiles(ns.Name()), before);
    follower.Signal(SIGTERM);
    Stop(*driver);
}

// Every row of the table zt7ctl reports from gives, for values below, inside, above and beyond
// the 8-bit codes, the value the driver's components actually work with after loading them.
TEST_F(FormFixture, SettingRulesAgreeWithTheComponents) {
    using Effect = std::function<double(TNX7_ProcessForm&)>;
    const std::map<std::string, Effect> effect = {
        {"Comm Port",
         [](TNX7_ProcessForm& f) {
             // The port the fronts open: a serial port with a path, USB, or none.
             const TCommType c = f.NX7_CommsAXY.GetPort();
             return c == ctUsb ? 9.0 : TNX7_Comm::PortPath(c).empty() ? 0.0 : double(c);
         }},
        {"Comm Baud",
         [](TNX7_ProcessForm& f) { return double(BaudRateOf(f.NX7_CommsAXY.GetBaud())); }},
        {"Comm CycleSize",
         [](TNX7_ProcessForm& f) { return double(f.NX7_CommsAXY.GetUsb().GetReqCycleSize()); }},
        {"Comm ReqMuxSize",
         [](TNX7_ProcessForm& f) { return double(f.NX7_CommsAXY.GetUsb().GetReqMuxSize()); }},
        {"Comm MuxOrder",
         [](TNX7_ProcessForm& f) { return double(f.NX7_CommsAXY.GetUsb().GetReqMuxOrder()); }},
        {"Split Split0",
         [](TNX7_ProcessForm& f) { return double(f.NX7_PacketSplitterBXY.GetSplit0()); }},
        {"Split Split1",
         [](TNX7_ProcessForm& f) { return double(f.NX7_PacketSplitterBXY.GetSplit1()); }},
        {"Split Flip0",
         [](TNX7_ProcessForm& f) { return double(f.NX7_PacketSplitterBXY.GetFlip0()); }},
        {"Split Flip1",
         [](TNX7_ProcessForm& f) { return double(f.NX7_PacketSplitterBXY.GetFlip1()); }},
        {"Split Flip2",
         [](TNX7_ProcessForm& f) { return double(f.NX7_PacketSplitterBXY.GetFlip2()); }},
        {"DeWiggle Outer",
         [](TNX7_ProcessForm& f) { return double(f.NX7_ProcDualPeakY.GetDeWiggleOuter()); }},
        {"DeWiggle Inner",
         [](TNX7_ProcessForm& f) { return double(f.NX7_ProcDualPeakX.GetDeWiggleInner()); }},
        {"Sense FixedThreshold",
         [](TNX7_ProcessForm& f) { return double(f.NX7_AutoThresholdXY.GetFixedThreshold()); }},
        {"Sense MinThreshold",
         [](TNX7_ProcessForm& f) { return double(f.NX7_AutoThresholdXY.GetMinThreshold()); }},
        {"Sense TouchRatio",
         [](TNX7_ProcessForm& f) { return double(f.NX7_AutoThresholdXY.GetTouchRatio()); }},
        {"Sense PressRatio",
         [](TNX7_ProcessForm& f) { return double(f.NX7_AutoThresholdXY.GetPressRatio()); }},
        {"Edge TopGain",
         [](TNX7_ProcessForm& f) { return double(f.NX7_EdgeStretchXY.GetTopGain()); }},
        {"Edge BottomGain",
         [](TNX7_ProcessForm& f) { return double(f.NX7_EdgeStretchXY.GetBottomGain()); }},
        {"Edge LeftGain",
         [](TNX7_ProcessForm& f) { return double(f.NX7_EdgeStretchXY.GetLeftGain()); }},
        {"Edge RightGain",
         [](TNX7_ProcessForm& f) { return double(f.NX7_EdgeStretchXY.GetRightGain()); }},
        {"Damped SnapRadius",
         [](TNX7_ProcessForm& f) { return double(f.NX7_DampedXY.GetSnapRadius()); }},
        {"Output PressType",
         [](TNX7_ProcessForm& f) {
             // A code beyond the last mode sends nothing, as mode 0.
             const int c = f.NX7_OutputXY.GetPressType();
             return c > TNX7_Output::PressTypeLast ? double(mpt_Disable) : double(c);
         }},
        {"Output StartDelay",
         [](TNX7_ProcessForm& f) { return double(f.NX7_OutputXY.GetStartDelay()); }},
    };
    for (const TSettingRule& rule : SettingRules())
        ASSERT_TRUE(effect.count(rule.Section + " " + rule.Name))
            << rule.Section << " " << rule.Name << " has no check here";

    struct Round {
        const char* name;
        std::function<double(const TSettingRule&)> value;
        bool advanced; // Comm Advanced: the gate of the multiplexer settings
    };
    const Round rounds[] = {
        {"below", [](const TSettingRule& r) { return r.First - 5; }, false},
        {"inside",
         [](const TSettingRule& r) {
             // Codes: the last (the middle of the ports would open a real serial port).
             return r.Kind == TSettingRule::Codes ? r.Last
                                                  : std::floor((r.First + r.Last) * 50) / 100;
         },
         true},
        {"above", [](const TSettingRule& r) { return r.Last + 7; }, true},
        {"beyond 8 bits", [](const TSettingRule& r) { return r.Last + 256; }, true},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        MemIniFile ini;
        ini.SetText(TestSettings());
        ini.WriteBool("Comm", "AdvancedBoo1", round.advanced);
        Create();
        std::map<std::string, std::string> types;
        for (const TShareIndexEntry& e : TShareManBase::Existing()->GetRegisteredIndex())
            types[e.SecName + " " + e.VarName] = e.TypeName.substr(0, 3);
        for (const TSettingRule& rule : SettingRules()) {
            const std::string key =
                rule.Name + (types[rule.Section + " " + rule.Name] == "Int" ? "Int1" : "Flo1");
            const double v = round.value(rule);
            if (rule.Single)
                ini.WriteFloat(rule.Section, key, v);
            else
                ini.WriteInteger(rule.Section, key, static_cast<int>(v));
        }
        form.reset();
        ASSERT_TRUE(ini.UpdateFile(dir.File("ZT7.INI")));
        Start();
        TShareManBase* man = TShareManBase::Existing();
        for (const TSettingRule& rule : SettingRules()) {
            SCOPED_TRACE(rule.Section + " " + rule.Name);
            // What zt7ctl would read back, and what the table makes of it.
            TShareVarBase* var = nullptr;
            TShareVarBase* gate = nullptr;
            for (int i = 0; i < man->GetRegisterCount(); ++i) {
                TShareVarBase* v = man->GetRegistered(i);
                if (v->GetSecName() != rule.Section) continue;
                if (v->GetVarName() == rule.Name) var = v;
                if (v->GetVarName() == rule.Gate) gate = v;
            }
            ASSERT_NE(var, nullptr);
            const double stored = var->GetVarType() == "Int" ? double(var->GetValueInt())
                                                             : double(var->GetValueFloat());
            double expected = rule.InEffect(stored, !gate || gate->GetValueBool());
            double actual = effect.at(rule.Section + " " + rule.Name)(*form);
            if (rule.Section == "Comm" && rule.Name == "Baud")
                expected = BaudRateOf(static_cast<TBaudType>(expected));
            EXPECT_FLOAT_EQ(static_cast<float>(actual), static_cast<float>(expected))
                << "stored " << stored;
        }
        form.reset();
        if (TShareManBase* m = TShareManBase::Existing()) m->SetActive(false);
    }
}
