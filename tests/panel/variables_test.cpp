// The stand-in driver's variable list checked both ways: every variable on it is one the real
// driver registers (same section, name, type and count), and the panel uses no variable that is
// not on it. A list that drifted would test the panel against a driver that does not exist.
#include <filesystem>
#include <set>
#include <string>

#include "driver/app/processfrm.h"
#include "driver/link/fakehid.h"
#include "driver_vars.h"
#include "panel/calib.h"
#include "panel/comms.h"
#include "panel/edge.h"
#include "panel/graph.h"
#include "panel/linearity.h"
#include "panel/monitor.h"
#include "panel/output.h"
#include "panel/sense.h"
#include "panel/status.h"
#include "panel_fixture.h"

namespace {

std::string TypeCode(const std::string& type) {
    if (type == "Bool") return "Boo";
    if (type == "Float") return "Flo";
    if (type == "Double") return "Dou";
    return type;
}

// The block name a variable has in the group, e.g. "MemGrpCommPortInt1".
std::string BlockName(const DriverVarDef& d) {
    return std::string("MemGrp") + d.sec + d.name + TypeCode(d.type) + std::to_string(d.count);
}

TEST(DriverVariables, EveryStandInVariableIsOneTheDriverRegisters) {
    const std::string ns = "zt7panelvars-" + std::to_string(getpid());
    setenv("ZT7_SHM_NAMESPACE", ns.c_str(), 1);
    char tmpl[] = "/tmp/zt7-panelvars-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    ManualLoop loop(1000);
    MainLoop::SetCurrent(&loop);
    TShareManBase::SetDeactivatePause(0);
    {
        TFakeHidBackend hid;
        TProcessFormConfig c;
        c.Directory = dir;
        c.Loop = &loop;
        c.HidBackend = &hid;
        c.StartUsbThread = false;
        c.ShutDownWaitMs = 0;
        TNX7_ProcessForm form(c);
        loop.Advance(100); // start-up: the driver joins as master and allocates its blocks
        ASSERT_TRUE(TShareManBase::GetShareManBase()->GetActive());
        ASSERT_TRUE(TShareManBase::GetShareManBase()->GetMaster());

        std::set<std::string> seen;
        for (const DriverVarDef& d : kDriverVars) {
            const std::string name = BlockName(d);
            EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
            // Only the driver has joined: a block exists exactly for what it registered, and
            // the master gave it an ID in the change ring.
            const std::string path = "/dev/shm" + ShmObject::FullName(name);
            ASSERT_TRUE(std::filesystem::exists(path))
                << d.sec << " " << d.name << " " << d.type << " " << d.count
                << ": not registered by the driver";
            auto block = ShmObject::Open(name, 2);
            ASSERT_TRUE(block);
            EXPECT_NE(block->Data()[1], 0) << name;
        }
        TShareManBase::GetShareManBase()->SetActive(false);
    }
    MainLoop::SetCurrent(nullptr);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().rfind(ns + "-", 0) == 0)
            std::filesystem::remove(e.path(), ec);
    std::filesystem::remove_all(dir, ec);
    unsetenv("ZT7_SHM_NAMESPACE");
}

using PanelVariables = PanelTest;

TEST_F(PanelVariables, ThePanelUsesOnlyVariablesOfTheDriver) {
    std::set<std::string> listed;
    for (const DriverVarDef& d : kDriverVars)
        listed.insert(BlockName(d));
    const TShareVarPoly* frames[] = {
        &Main->StatusFrame->Vars(), &Main->CommsFrame->Vars(),   &Main->SenseFrame->Vars(),
        &Main->CalibFrame->Vars(),  &Main->EdgeFrame->Vars(),    &Main->GraphFrame->Vars(),
        &Main->OutputFrame->Vars(), &Main->MonitorFrame->Vars(), &Main->LinearityFrame->Vars()};
    int n = 0;
    for (const TShareVarPoly* vars : frames)
        for (int i = 0; i < vars->GetCount(); ++i, ++n) {
            TShareVarBase* v = vars->GetVar(i);
            const std::string name = v->BlockName("Grp");
            EXPECT_EQ(listed.count(name), 1u)
                << name << ": the panel uses it, the driver stand-in does not have it";
            EXPECT_NE(v->GetID(), 0) << name << ": not allocated by the master";
        }
    EXPECT_EQ(n, static_cast<int>(listed.size()))
        << "the stand-in registers only what the panel uses";
}

} // namespace
