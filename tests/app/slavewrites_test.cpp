// Settings and commands written by a slave process, as the control panel writes them: each write
// travels through the change ring to the driver's form at its next poll, in the order written,
// and what the driver writes back on its way reaches the slave at the slave's next poll. The
// slave is a share_peer process in virtual time, stepped by the test as the form is.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "driver/link/usbsensor.h"
#include "formfixture.h"
#include "shmtest.h"

namespace {

struct Var {
    std::string section, name, type;
};

struct Write {
    std::string section, name, value;
};

struct Step {
    std::vector<Write> writes;                      // in this order, within one poll
    std::function<void(TNX7_ProcessForm&)> driver;  // what the driver's components hold then
    std::vector<std::string> slaveSees;             // changes the slave is told of, in this order
};

struct Case {
    std::string name;
    std::vector<Var> vars;  // the slave's variables
    std::vector<Step> steps;
};

// Whether want appears in seen in order (other changes may lie between).
bool InOrder(const std::vector<std::string>& seen, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& s : seen)
        if (at < want.size() && s == want[at]) ++at;
    return at == want.size();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += "\n  " + l;
    return all;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct SlaveWrites : FormFixture, ::testing::WithParamInterface<Case> {};

TEST_P(SlaveWrites, ReachTheDriverInOrderAndWriteBacksReachTheSlave) {
    const Case& c = GetParam();
    StartWithSettings(TestSettings());
    ASSERT_TRUE(form->ShareManager.GetMaster());

    Peer panel({ZT7_SHARE_PEER});
    for (size_t i = 0; i < c.vars.size(); ++i)
        ASSERT_EQ(panel.Cmd("add " + c.vars[i].section + " " + c.vars[i].name + " " +
                            c.vars[i].type + " 1"),
                  std::to_string(i));
    auto index = [&](const Write& w) {
        for (size_t i = 0; i < c.vars.size(); ++i)
            if (c.vars[i].section == w.section && c.vars[i].name == w.name) return i;
        ADD_FAILURE() << w.section << " " << w.name << " is not among the slave's variables";
        return c.vars.size();
    };
    // The driver sees the panel at its next poll and polls every 50 ms from then on.
    panel.Cmd("active 1");
    loop.Advance(1100);
    panel.Cmd("advance 50");
    panel.TakeEvents();

    for (size_t n = 0; n < c.steps.size(); ++n) {
        SCOPED_TRACE("step " + std::to_string(n + 1));
        const Step& s = c.steps[n];
        for (const Write& w : s.writes)
            panel.Cmd("set " + std::to_string(index(w)) + " 0 " + w.value);
        loop.Advance(50);
        s.driver(*form);
        panel.Cmd("advance 50");
        const auto seen = panel.TakeEvents();
        EXPECT_TRUE(InOrder(seen, s.slaveSees)) << "the slave saw:" << Joined(seen);
    }
}

const std::string kTopLeft = std::to_string(cst_TopLeft), kTouch = std::to_string(ats_Touch);

INSTANTIATE_TEST_SUITE_P(
    Components, SlaveWrites,
    ::testing::Values(
        Case{"CalibrationStartedAndCancelled",
             {{"Calib", "Start", "Bool"}, {"Calib", "Cancel", "Bool"}, {"Calib", "Busy", "Bool"},
              {"Calib", "State", "Int"}},
             {{{{"Calib", "Start", "1"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_EQ(f.NX7_CalibrateXY.GetState(), cst_TopLeft);
                   EXPECT_TRUE(f.NX7_CalibrateXY.GetBusy());
               },
               {"change Calib Start 1", "change Calib Busy 1", "change Calib State " + kTopLeft}},
              {{{"Calib", "Cancel", "1"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_EQ(f.NX7_CalibrateXY.GetState(), cst_Complete);
                   EXPECT_NE(f.NX7_CalibrateXY.GetOrient(), ot_Unknown) << "the stored one is back";
               },
               {"change Calib Cancel 1", "change Calib Busy 0"}}}},
        Case{"TouchLevelsStartedAndCancelled",
             {{"Sense", "Start", "Bool"}, {"Sense", "Cancel", "Bool"}, {"Sense", "Busy", "Bool"},
              {"Sense", "State", "Int"}},
             {{{{"Sense", "Start", "1"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_EQ(f.NX7_AutoThresholdXY.GetState(), ats_Touch);
                   EXPECT_TRUE(f.NX7_AutoThresholdXY.GetBusy());
               },
               {"change Sense Start 1", "change Sense Busy 1", "change Sense State " + kTouch}},
              {{{"Sense", "Cancel", "1"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_FALSE(f.NX7_AutoThresholdXY.GetBusy());
                   EXPECT_FLOAT_EQ(f.NX7_AutoThresholdXY.GetFixedThreshold(), 300.0f)
                       << "the loaded level stays";
               },
               {"change Sense Cancel 1", "change Sense Busy 0"}}}},
        // The mode is the low byte (260 is mode 4); the variable keeps what was written.
        Case{"MouseOutputSwitchedOffAndItsModeChanged",
             {{"Output", "Enabled", "Bool"}, {"Output", "PressType", "Int"}},
             {{{{"Output", "Enabled", "0"}, {"Output", "PressType", "260"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_FALSE(f.NX7_OutputXY.GetEnabled1());
                   EXPECT_EQ(f.NX7_OutputXY.GetPressType(), 4);
               },
               {"change Output Enabled 0", "change Output PressType 260"}},
              {{{"Output", "PressType", "2"}, {"Output", "Enabled", "1"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_TRUE(f.NX7_OutputXY.GetEnabled1());
                   EXPECT_EQ(f.NX7_OutputXY.GetPressType(), 2);
               },
               {"change Output PressType 2", "change Output Enabled 1"}}}},
        // The multiplexer settings are taken only in advanced mode: a size written after
        // switching it on holds; switching it off writes the plain values back to the panel.
        Case{"LinkSettingsInTheOrderWrittenAndTheirWriteBack",
             {{"Comm", "Advanced", "Bool"}, {"Comm", "ReqMuxSize", "Int"},
              {"Comm", "MuxOrder", "Int"}},
             {{{{"Comm", "Advanced", "1"}, {"Comm", "ReqMuxSize", "32"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_TRUE(f.NX7_CommsAXY.GetAdvanced());
                   EXPECT_EQ(f.NX7_CommsAXY.GetUsb().GetReqMuxSize(), 32);
               },
               {"change Comm Advanced 1", "change Comm ReqMuxSize 32"}},
              {{{"Comm", "MuxOrder", "1"}, {"Comm", "Advanced", "0"}},
               [](TNX7_ProcessForm& f) {
                   EXPECT_FALSE(f.NX7_CommsAXY.GetAdvanced());
                   EXPECT_EQ(f.NX7_CommsAXY.GetUsb().GetReqMuxSize(), 64);
                   EXPECT_EQ(f.NX7_CommsAXY.GetUsb().GetReqMuxOrder(), 0);
               },
               // The slave's own MuxOrder write already reads as the value written back.
               {"change Comm MuxOrder 0", "change Comm Advanced 0", "change Comm ReqMuxSize 64",
                "change Comm MuxOrder 0"}}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
