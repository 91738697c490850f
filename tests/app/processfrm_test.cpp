#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include "driver/app/driverapp.h"
#include "formfixture.h"
#include "platform/pty.h"
#include "share/meminifile.h"

namespace {

constexpr int32_t kTolerance = 65535 * 2 / 100;  // 2 % of the screen

TEST_F(FormFixture, TapMovesToTheFingerAndClicks) {
    StartWithSettings(TestSettings());
    Feed(3000);  // baseline learning, nothing touched
    ASSERT_TRUE(sink.Acts.empty());
    Feed(200, {Finger(0.3f, 0.6f)});
    Feed(500);
    auto moves = sink.Moves();
    ASSERT_FALSE(moves.empty());
    for (const MouseAct& m : moves) {
        EXPECT_NEAR(m.dx, 0.3 * 65535, kTolerance);
        EXPECT_NEAR(m.dy, 0.6 * 65535, kTolerance);
    }
    EXPECT_EQ(sink.Count(mouseflags::LeftDown), 1);
    EXPECT_EQ(sink.Count(mouseflags::LeftUp), 1);
    EXPECT_EQ(sink.Acts.back().flags, mouseflags::LeftUp)
        << "lifting the finger releases the button";
}

}  // namespace

namespace {

TEST_F(FormFixture, DragGivesMonotoneMovesAndLiftReleases) {
    StartWithSettings(TestSettings());
    Feed(3000);
    // 1.5 s from left-bottom to right-top, in small steps.
    const int steps = 150;
    for (int i = 0; i < steps; ++i) {
        const float u = static_cast<float>(i) / (steps - 1);
        Feed(10, {Finger(0.2f + 0.6f * u, 0.7f - 0.4f * u)});
    }
    Feed(500);
    auto moves = sink.Moves();
    ASSERT_GE(moves.size(), 20u);
    // Sensor noise may wobble a move by a few counts of 65535; nothing visible may go backwards.
    const int32_t wobble = 65535 / 1000;
    for (size_t i = 1; i < moves.size(); ++i) {
        EXPECT_GE(moves[i].dx, moves[i - 1].dx - wobble) << "move " << i;
        EXPECT_LE(moves[i].dy, moves[i - 1].dy + wobble) << "move " << i;
    }
    EXPECT_NEAR(moves.front().dx, 0.2 * 65535, 3 * kTolerance);
    EXPECT_NEAR(moves.back().dx, 0.8 * 65535, 3 * kTolerance);
    EXPECT_NEAR(moves.back().dy, 0.3 * 65535, 3 * kTolerance);
    EXPECT_EQ(sink.Count(mouseflags::LeftDown), 1) << "held down for the whole drag";
    EXPECT_EQ(sink.Acts.back().flags, mouseflags::LeftUp);
}

// With the calibration known, two fingers: the pointer follows the one nearer the top; when that
// one lifts, the remaining lower finger is not followed (no jump to it, button released).
TEST_F(FormFixture, TwoFingersFollowTheUpperOne) {
    StartWithSettings(TestSettings());
    ASSERT_NE(form->NX7_CalibrateXY.GetOrient(), ot_Unknown)
        << "the stored calibration is complete";
    Feed(3000);
    const sim::TFinger upper = Finger(0.3f, 0.25f), lower = Finger(0.7f, 0.8f);
    Feed(300, {upper});
    Feed(300, {upper, lower});
    const size_t before = sink.Moves().size();
    ASSERT_GT(before, 0u);
    for (const MouseAct& m : sink.Moves())
        EXPECT_NEAR(m.dy, 0.25 * 65535, kTolerance);
    EXPECT_EQ(form->GetTwoPeakState(), 3);

    Feed(500, {lower});  // the upper finger lifts
    EXPECT_EQ(form->GetTwoPeakState(), 2);
    for (const MouseAct& m : sink.Moves())
        EXPECT_LT(m.dy, 0.5 * 65535) << "never follows the lower finger";
    EXPECT_EQ(sink.Acts.back().flags, mouseflags::LeftUp);
    Feed(300);
    EXPECT_EQ(form->GetTwoPeakState(), 0);
}

TEST_F(FormFixture, ResetCommandSendsOneEmptyFrameAndRestartsLearning) {
    StartWithSettings(TestSettings());
    Feed(3000);
    ASSERT_GT(form->NX7_HistoryBX.GetFrameCount(), 250);
    const uint64_t resets = form->GetResetFrameCount();
    Command(form->NX7_StatusXY.GetResetVar());
    EXPECT_EQ(form->GetResetFrameCount(), resets + 1);
    EXPECT_EQ(form->NX7_StatusXY.GetResetVar()->GetValueInt(), 0);
    Feed(10);
    EXPECT_EQ(form->NX7_HistoryBX.GetFrameCount(), 1);
    EXPECT_EQ(form->NX7_HistoryBY.GetFrameCount(), 1);
    // While learning again a touch gives no mouse input.
    Feed(50, {Finger(0.5f, 0.5f)});
    EXPECT_TRUE(sink.Acts.empty());
}

TEST_F(FormFixture, FusionSetsResetAndSanityLevelsFromTouchLevel) {
    StartWithSettings(TestSettings());
    Feed(100);
    const float TT = form->NX7_AutoThresholdXY.GetTouchThreshold();
    ASSERT_GT(TT, 0.0f);
    EXPECT_EQ(form->NX7_AutoResetXY.GetThreshold(), static_cast<double>(TT) * 0.9);
    EXPECT_EQ(form->NX7_SanityCheckX.GetThreshold(), TT);
    EXPECT_EQ(form->NX7_SanityCheckY.GetThreshold(), TT);
}

TEST_F(FormFixture, ElapsedTimeStopsAtOneThousandSeconds) {
    StartWithSettings(TestSettings());
    const int t0 = form->GetElapsedTime();
    loop.Advance(1000);
    EXPECT_EQ(form->GetElapsedTime(), t0 + 1000);
    form->SetElapsedTime(999800);
    loop.Advance(1000);
    EXPECT_EQ(form->GetElapsedTime(), 1000000);
}

TEST_F(FormFixture, NoFramesGiveLossResetsShownAsDiagnostics) {
    StartWithSettings(TestSettings());
    logs.clear();
    loop.Advance(16000);
    int losses = 0;
    for (const std::string& l : logs)
        losses += l.rfind("AutoResetLoss ", 0) == 0;
    EXPECT_GE(losses, 2);
    EXPECT_EQ(form->GetCaption().rfind("AutoResetLoss ", 0) == 0 ||
                  form->GetCaption().rfind("Comms ", 0) == 0,
              true);
    EXPECT_EQ(form->GetCaption(), logs.back());
    EXPECT_EQ(form->GetCaption(), logs.back().substr(0, logs.back().find(' ')) + " " +
                                      std::to_string(form->GetEventCount()));
}

TEST_F(FormFixture, HeartBeatEverySecond) {
    StartWithSettings(TestSettings());
    TShareVarBase* hb = form->NX7_StatusXY.GetHeartBeatVar();
    const int h0 = hb->GetValueInt();
    loop.Advance(5000);
    EXPECT_EQ(hb->GetValueInt(), h0 + 5);
}

// ---- settings ------------------------------------------------------------------------------

TEST_F(FormFixture, FirstStartWritesDefaultsThenLoadsAndSavesThem) {
    ASSERT_FALSE(std::filesystem::exists(dir.File("ZT7.INI")));
    Start(/*extract=*/true);
    MemIniFile ini(dir.File("ZT7.INI"));
    EXPECT_EQ(ini.ReadString("General", "Product", ""), "Tactilo");
    EXPECT_EQ(ini.ReadString("General", "Version", ""), "ZT7.0.0.92");
    EXPECT_EQ(ini.ReadString("Comm", "PortInt1", ""), "9");
    EXPECT_TRUE(ini.SectionExists("Calibrate"));
    // Every saveable variable and the calibration have their key with the running value.
    EXPECT_EQ(form->ShareManager.TestIni(ini), 0);
    EXPECT_EQ(form->NX7_CalibrateXY.TestIni(&ini), 0);
    EXPECT_FALSE(form->ShareManager.GetDirty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("ZT7.INI.tmp")));
}

TEST_F(FormFixture, ExistingSettingsAreNotReplacedByDefaults) {
    std::string mine = TestSettings();
    WriteWholeFile(dir.File("ZT7.INI"), mine);
    Start(/*extract=*/true);
    MemIniFile ini(dir.File("ZT7.INI"));
    EXPECT_EQ(ini.ReadString("Output", "EnabledBoo1", ""), "1");
    EXPECT_EQ(ini.ReadString("Output", "PressTypeInt1", ""), "4");
}

TEST_F(FormFixture, SaveCommandWritesChangesAndClearsDirty) {
    StartWithSettings(TestSettings());
    PanelSlave panel;
    ASSERT_TRUE(panel.Attached());
    TShareVarBase* pressType = form->NX7_OutputXY.GetVars().GetVar(1);
    ASSERT_EQ(pressType->GetVarName(), "PressType");
    pressType->SetValueInt(2);
    loop.Advance(1100);  // change delivered and a heartbeat with the panel attached
    EXPECT_TRUE(form->ShareManager.GetDirty());
    EXPECT_TRUE(form->NX7_StatusXY.GetDirtyVar()->GetValueBool());

    Command(form->NX7_StatusXY.GetSaveVar());
    EXPECT_EQ(form->NX7_StatusXY.GetSaveVar()->GetValueInt(), 0);
    EXPECT_EQ(MemIniFile(dir.File("ZT7.INI")).ReadString("Output", "PressTypeInt1", ""), "2");
    EXPECT_FALSE(form->ShareManager.GetDirty());
    loop.Advance(1000);
    EXPECT_FALSE(form->NX7_StatusXY.GetDirtyVar()->GetValueBool());
}

TEST_F(FormFixture, WithoutPanelDirtyIsOnlyUpdatedByLoadAndSave) {
    StartWithSettings(TestSettings());
    TShareVarBase* pressType = form->NX7_OutputXY.GetVars().GetVar(1);
    pressType->SetValueInt(2);
    loop.Advance(3000);
    EXPECT_FALSE(form->ShareManager.GetDirty());
    Command(form->NX7_StatusXY.GetLoadVar());
    EXPECT_EQ(pressType->GetValueInt(), 4) << "the file's value is back";
    EXPECT_FALSE(form->ShareManager.GetDirty());
}

TEST_F(FormFixture, LoadCommandReadsTheFileAndReenablesOutputAndLink) {
    StartWithSettings(TestSettings());
    std::string edited = TestSettings();
    edited.replace(edited.find("PressTypeInt1=4"), 15, "PressTypeInt1=1");
    WriteWholeFile(dir.File("ZT7.INI"), edited);
    Command(form->NX7_StatusXY.GetLoadVar());
    loop.Advance(1100);  // the loaded values reach the components at the next poll
    EXPECT_EQ(form->NX7_OutputXY.GetPressType(), mpt_Move);
    EXPECT_TRUE(form->NX7_OutputXY.GetEnabled2());
    EXPECT_TRUE(form->NX7_CommsAXY.GetReqOpen2());
}

TEST_F(FormFixture, BadSettingsFilesKeepValuesAndAreRewrittenWhole) {
    struct Case {
        const char* what;
        std::string text;
        bool reported;
        bool outputOn;  // the file's [Output] switch got through
    };
    const std::string good = TestSettings();
    Case cases[] = {
        {"binary garbage", std::string("\x00\xff\x13garbage\x01\x02[[[=\n\x00", 18), true, false},
        {"empty", "", true, false},
        {"cut in the middle of a line", good.substr(0, good.find("PressTypeInt1=4") + 11), false,
         true},
        {"section header never closed", "[Output\r\nEnabledBoo1=1\r\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        logs.clear();
        sink.Acts.clear();
        StartWithSettings(c.text);
        bool said = false;
        for (const std::string& l : logs)
            said |= l.find("holds no settings") != std::string::npos;
        EXPECT_EQ(said, c.reported);
        MemIniFile ini(dir.File("ZT7.INI"));
        EXPECT_EQ(ini.ReadString("General", "Product", ""), "Tactilo");
        EXPECT_EQ(form->ShareManager.TestIni(ini), 0) << "every key written back";
        EXPECT_FALSE(form->ShareManager.GetDirty());
        EXPECT_EQ(form->NX7_OutputXY.GetEnabled1(), c.outputOn);
    }
}

TEST_F(FormFixture, UnwritableSettingsAreReportedAndLeftIntact) {
    const std::string original = TestSettings();
    WriteWholeFile(dir.File("ZT7.INI"), original);
    // Root ignores folder permissions; a directory where the temporary file goes blocks it too.
    std::filesystem::create_directory(dir.File("ZT7.INI.tmp"));
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    Start();
    EXPECT_FALSE(form->GetLastSaveOk());
    bool said = false;
    for (const std::string& l : logs)
        said |= l.find("cannot write settings file") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(ReadWholeFile(dir.File("ZT7.INI")), original);
    // The running values came from the file all the same.
    EXPECT_TRUE(form->NX7_OutputXY.GetEnabled1());
    logs.clear();
    Command(form->NX7_StatusXY.GetSaveVar());  // a later save fails the same way, and says so
    EXPECT_EQ(ReadWholeFile(dir.File("ZT7.INI")), original);
    said = false;
    for (const std::string& l : logs)
        said |= l.find("cannot write settings file " + dir.File("ZT7.INI") + ": Is a directory") !=
                std::string::npos;
    EXPECT_TRUE(said) << "the user's Save did not happen: told again, with the reason";
}

// ---- logger commands -----------------------------------------------------------------------

TEST_F(FormFixture, RecordedSessionReplaysToTheSameMouseActions) {
    StartWithSettings(TestSettings());
    Command(form->NX7_StatusXY.GetLogRecordVar());
    ASSERT_EQ(form->NX7_LoggerXY.GetMode(), lmt_Record);
    Command(form->NX7_StatusXY.GetResetVar());  // live run and replay both begin learning afresh
    Feed(3000);
    Feed(200, {Finger(0.3f, 0.6f)});
    Feed(400);
    for (int i = 0; i < 60; ++i)
        Feed(10, {Finger(0.2f + 0.01f * i, 0.4f)});
    Feed(400);
    Command(form->NX7_StatusXY.GetLogStopVar());
    ASSERT_EQ(form->NX7_LoggerXY.GetMode(), lmt_Idle);
    const std::vector<MouseAct> live = sink.Acts;
    ASSERT_GT(live.size(), 10u);

    sink.Acts.clear();
    Command(form->NX7_StatusXY.GetLogPlayVar());
    ASSERT_EQ(form->NX7_LoggerXY.GetMode(), lmt_Play);
    // Live frames meanwhile are ignored.
    for (int i = 0; i < 600; ++i) {
        Feed(10, {Finger(0.9f, 0.9f)});
        if (form->NX7_LoggerXY.GetMode() != lmt_Play) break;
    }
    loop.Advance(2000);
    EXPECT_EQ(form->NX7_LoggerXY.GetMode(), lmt_Idle) << "playback ended with the file";
    ASSERT_EQ(sink.Acts.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(sink.Acts[i].flags, live[i].flags) << i;
        EXPECT_EQ(sink.Acts[i].dx, live[i].dx) << i;
        EXPECT_EQ(sink.Acts[i].dy, live[i].dy) << i;
    }
}

// ---- shut-down -----------------------------------------------------------------------------

TEST_F(FormFixture, TerminateClosesLinkReleasesButtonAndLeavesGroup) {
    StartWithSettings(TestSettings());
    bool terminated = false;
    form->OnTerminateRequest = [&] { terminated = true; };
    Feed(3000);
    Feed(100, {Finger(0.5f, 0.5f)});
    ASSERT_EQ(sink.Count(mouseflags::LeftDown), 1);
    ASSERT_EQ(sink.Count(mouseflags::LeftUp), 0);
    TShareVarBase* reqOpen = nullptr;
    for (int i = 0; i < form->NX7_CommsAXY.GetShareVars().GetCount(); ++i)
        if (form->NX7_CommsAXY.GetShareVars().GetVar(i)->GetVarName() == "ReqOpen")
            reqOpen = form->NX7_CommsAXY.GetShareVars().GetVar(i);
    ASSERT_NE(reqOpen, nullptr);
    ASSERT_TRUE(reqOpen->GetValueBool());

    Command(form->NX7_StatusXY.GetTerminateVar());
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(form->GetShutDown());
    EXPECT_FALSE(form->NX7_CommsAXY.GetReqOpen1());
    EXPECT_FALSE(reqOpen->GetValueBool());
    EXPECT_EQ(sink.Acts.back().flags, mouseflags::LeftUp);
    EXPECT_FALSE(form->ShareManager.GetActive());
}

}  // namespace

// ---- faults under stress -------------------------------------------------------------------

namespace {

TShareVarBase* VarOf(TShareVarPoly& vars, const std::string& name) {
    for (int i = 0; i < vars.GetCount(); ++i)
        if (vars.GetVar(i)->GetVarName() == name) return vars.GetVar(i);
    ADD_FAILURE() << "no variable " << name;
    return nullptr;
}

// A press held by a finger, a moment after the baseline has been learnt.
void LivePress(FormFixture& f) {
    f.Feed(3000);
    f.Feed(300, {FormFixture::Finger(0.5f, 0.5f)});
}

// Steps virtual time without frames until done() holds (at most 3 s, well inside the 4 s after
// which the loss reset would end the press anyway).
bool StepUntil(FormFixture& f, const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        f.loop.Advance(10);
    }
    return done();
}

// A panel's plain write of an Int, handled at the driver's next poll.
void PanelWritesInt(FormFixture& f, TShareVarBase* var, int value,
                    const std::function<bool()>& handled) {
    var->SetValueInt(value);
    EXPECT_TRUE(StepUntil(f, handled));
}

// Whatever restarts processing in the middle of a press releases the button at once: by the time
// the driver has acted on the event, with no further frame needed.
TEST_F(FormFixture, MidPressEventsReleaseTheButtonAtOnce) {
    struct Case {
        const char* what;
        std::function<void(FormFixture&)> press;
        std::function<void(FormFixture&)> event;
    };
    auto port = [](int value) {
        return [value](FormFixture& f) {
            PanelWritesInt(
                f, VarOf(f.form->NX7_CommsAXY.GetShareVars(), "Port"), value, [&f, value] {
                    return static_cast<int>(f.form->NX7_CommsAXY.GetPort()) == (value & 0xFF);
                });
        };
    };
    auto command = [](TShareVarBase* (TNX7_Status::*get)() const) {
        return [get](FormFixture& f) {
            TShareVarBase* var = (f.form->NX7_StatusXY.*get)();
            PanelWritesInt(f, var, var->GetValueInt() + 1,
                           [var] { return var->GetValueInt() == 0; });
        };
    };
    auto uniform = [](uint8_t value) {
        return [value](FormFixture& f) {
            std::vector<uint8_t> frame(f.frame.size(), value);
            f.form->NX7_CommsAXY.DoScanPacket(&f.panel, static_cast<int>(frame.size()),
                                              frame.data());
        };
    };
    // A press in a recording being played back.
    auto playbackPress = [](FormFixture& f) {
        f.Command(f.form->NX7_StatusXY.GetLogRecordVar());
        f.Command(f.form->NX7_StatusXY.GetResetVar());
        f.Feed(3000);
        f.Feed(3000, {FormFixture::Finger(0.5f, 0.5f)});
        f.Command(f.form->NX7_StatusXY.GetLogStopVar());
        f.sink.Acts.clear();
        TShareVarBase* play = f.form->NX7_StatusXY.GetLogPlayVar();
        play->SetValueInt(play->GetValueInt() + 1);
        for (int i = 0; i < 800 && !f.form->NX7_OutputXY.GetButtonDown(); ++i)
            f.loop.Advance(10);
        f.loop.Advance(300);
    };
    // The recording runs out while its finger is still down.
    auto playbackRunsOut = [](FormFixture& f) {
        for (int i = 0; i < 500 && f.form->NX7_LoggerXY.GetMode() == lmt_Play; ++i)
            f.loop.Advance(10);
        ASSERT_EQ(f.form->NX7_LoggerXY.GetMode(), lmt_Idle);
    };
    // A press on a serial sensor: a pty standing in for COM2, chosen by the panel.
    std::unique_ptr<PtyMaster> pty;
    auto ptyPress = [&pty](FormFixture& f) {
        pty = std::make_unique<PtyMaster>();
        ASSERT_TRUE(pty->Create()) << pty->LastError();
        setenv("ZT7_COM2", pty->SlavePath().c_str(), 1);
        TNX7_CommsB& comms = f.form->NX7_CommsAXY;
        PanelWritesInt(f, VarOf(comms.GetShareVars(), "Port"), 2,
                       [&comms] { return comms.GetDevOpenNow(); });
        auto send = [&](uint32_t ms, const std::vector<sim::TFinger>& fingers) {
            for (uint32_t t = 0; t < ms; t += 10) {
                f.panel.Scan(f.simTime, fingers, f.frame);
                f.frame.push_back(0); // the packet delimiter
                pty->Write(f.frame.data(), static_cast<int>(f.frame.size()));
                uint8_t polls[256];
                pty->Read(polls, sizeof polls);
                f.loop.Advance(10);
                f.simTime += 10;
            }
        };
        send(3000, {});
        send(300, {FormFixture::Finger(0.5f, 0.5f)});
    };
    auto unplug = [&pty](FormFixture& f) {
        pty->Close();
        TNX7_CommsB& comms = f.form->NX7_CommsAXY;
        EXPECT_TRUE(StepUntil(f, [&comms] { return !comms.GetDevOpenNow(); }));
    };
    const Case cases[] = {
        {"serial sensor unplugged (its pty closed)", ptyPress, unplug},
        {"Comm Port changed from a serial sensor to 9 (USB)", ptyPress, port(9)},
        {"playback runs out of file", playbackPress, playbackRunsOut},
        {"Comm Port changed to 2", LivePress, port(2)},
        {"Comm Port changed to 0", LivePress, port(0)},
        {"Comm Port changed to -5", LivePress, port(-5)},
        {"Comm Port changed to 2147483647", LivePress, port(2147483647)},
        {"LogStop during playback", playbackPress, command(&TNX7_Status::GetLogStopVar)},
        {"Reset command", LivePress, command(&TNX7_Status::GetResetVar)},
        {"frames all 0xFF", LivePress, uniform(0xFF)},
        {"frames all 0x01", LivePress, uniform(0x01)},
        {"garbage on the line", LivePress,
         [](FormFixture& f) {
             std::vector<uint8_t> junk(128, 0x5A);
             for (int i = 0; i < TNX7_CommsB::GarbageRun; ++i)
                 f.form->NX7_CommsAXY.DoScanPacket(&f.panel, 17 + 3 * i, junk.data());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        sink.Acts.clear();
        StartWithSettings(TestSettings());
        c.press(*this);
        ASSERT_TRUE(form->NX7_OutputXY.GetButtonDown());
        ASSERT_EQ(sink.Count(mouseflags::LeftUp), 0);
        c.event(*this);
        EXPECT_FALSE(form->NX7_OutputXY.GetButtonDown());
        EXPECT_EQ(sink.Count(mouseflags::LeftUp), 1);
        ASSERT_FALSE(sink.Acts.empty());
        EXPECT_EQ(sink.Acts.back().flags, mouseflags::LeftUp);
    }
    unsetenv("ZT7_COM2");
}

// Frames whose wires all carry one value are a sensor or cable fault, not a touch: the first ends
// processing of the touch, the run is told once and shown in the status, and tracking comes back
// with the real signal.
TEST_F(FormFixture, UniformFramesAreALinkFaultNotATouch) {
    StartWithSettings(TestSettings());
    Feed(3000);
    // The connection page's "valid" light and zt7ctl read the link's Valid.
    TShareVarBase* valid = VarOf(form->NX7_CommsAXY.GetShareVars(), "Valid");
    EXPECT_TRUE(valid->GetValueBool());
    logs.clear();
    std::vector<uint8_t> flat(frame.size(), 0xFF);
    for (int i = 0; i < 300; ++i) {
        form->NX7_CommsAXY.DoScanPacket(&panel, static_cast<int>(flat.size()), flat.data());
        loop.Advance(10);
    }
    EXPECT_TRUE(sink.Acts.empty()) << "no press from a saturated line";
    EXPECT_TRUE(form->GetUniformFrames());
    EXPECT_FALSE(valid->GetValueBool()) << "the fault shows as a link that is not valid";
    EXPECT_EQ(form->GetUniformRuns(), 1);
    int told = 0;
    for (const std::string& l : logs)
        told += l.rfind("UniformFrames ", 0) == 0;
    EXPECT_EQ(told, 1);
    TDriverStatus status;
    EXPECT_NE(status.Line(*form).find("one value on every wire"), std::string::npos);

    Feed(3000);
    EXPECT_FALSE(form->GetUniformFrames());
    EXPECT_TRUE(valid->GetValueBool());
    EXPECT_EQ(status.Line(*form).find("one value on every wire"), std::string::npos);
    Feed(200, {Finger(0.3f, 0.6f)});
    Feed(300);
    EXPECT_EQ(sink.Count(mouseflags::LeftDown), 1) << "tracking is back";
    EXPECT_EQ(sink.Count(mouseflags::LeftUp), 1);
}

// The --verbose status line tells the link as it is: the moment the sensor's port goes away it
// says closed, and the button held through it is up.
TEST_F(FormFixture, StatusLineAndButtonFollowTheLinkAsItIs) {
    PtyMaster sensor;
    ASSERT_TRUE(sensor.Create()) << sensor.LastError();
    setenv("ZT7_COM2", sensor.SlavePath().c_str(), 1);
    std::string ini = ReadWholeFile(ZT7_TEST_INI);
    ini.replace(ini.find("PortInt1=1"), 10, "PortInt1=2");
    StartWithSettings(ini);
    TDriverStatus status;
    auto send = [&](uint32_t ms, const std::vector<sim::TFinger>& fingers) {
        for (uint32_t t = 0; t < ms; t += 10) {
            panel.Scan(simTime, fingers, frame);
            frame.push_back(0); // the packet delimiter
            sensor.Write(frame.data(), static_cast<int>(frame.size()));
            uint8_t polls[256];
            sensor.Read(polls, sizeof polls);
            loop.Advance(10);
            simTime += 10;
        }
    };
    EXPECT_NE(status.Line(*form).find("link COM2 open,"), std::string::npos) << "open, nothing yet";
    send(3000, {});
    EXPECT_NE(status.Line(*form).find("link COM2 open and receiving,"), std::string::npos);
    send(300, {Finger(0.5f, 0.5f)});
    ASSERT_TRUE(form->NX7_OutputXY.GetButtonDown());

    sensor.Close(); // unplugged
    loop.Advance(20);
    const std::string line = status.Line(*form);
    EXPECT_NE(line.find("link COM2 closed,"), std::string::npos) << line;
    EXPECT_FALSE(form->NX7_OutputXY.GetButtonDown());
    EXPECT_EQ(sink.Acts.back().flags, mouseflags::LeftUp);
    unsetenv("ZT7_COM2");
}

// An axis of more than 64 wires is never processed (its history restarts on every frame): the
// driver says so once per change and the status line shows it while it lasts.
TEST_F(FormFixture, AxisLongerThanProcessedIsToldOncePerChange) {
    StartWithSettings(TestSettings());
    auto frames = [&](int length, int count) {
        std::vector<uint8_t> f(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            f[static_cast<size_t>(i)] = static_cast<uint8_t>(30 + (i * 37) % 200);
        for (int i = 0; i < count; ++i) {
            form->NX7_CommsAXY.DoScanPacket(&panel, length, f.data());
            loop.Advance(10);
        }
    };
    auto told = [&] {
        int n = 0;
        for (const std::string& l : logs)
            n += l == "X axis has 88 wires: at most 64 are processed: check the Split settings";
        return n;
    };
    TDriverStatus status;
    logs.clear();
    frames(128, 100); // the shipped split leaves 88 X wires
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(form->GetLongAxis(0), 88);
    EXPECT_EQ(form->GetLongAxis(1), 0);
    EXPECT_NE(status.Line(*form).find("X axis has 88 wires"), std::string::npos);
    frames(64, 20);
    EXPECT_EQ(form->GetLongAxis(0), 0);
    EXPECT_EQ(status.Line(*form).find("axis has"), std::string::npos);
    frames(128, 20);
    EXPECT_EQ(told(), 2);
}

// A command delivered before a SIGTERM (or a Terminate) is carried out by the shut-down: a Save
// its sender saw delivered reaches the file.
TEST_F(FormFixture, ShutDownCarriesOutDeliveredCommands) {
    StartWithSettings(TestSettings());
    TShareVarBase* fixed = VarOf(form->NX7_AutoThresholdXY.GetVars(), "FixedThreshold");
    fixed->SetValueFloat(555.0f);
    TShareVarBase* save = form->NX7_StatusXY.GetSaveVar();
    save->SetValueInt(save->GetValueInt() + 1);
    form->ShutDown(); // before the next poll
    EXPECT_EQ(MemIniFile(dir.File("ZT7.INI")).ReadString("Sense", "FixedThresholdFlo1", ""), "555");
    EXPECT_FLOAT_EQ(form->NX7_AutoThresholdXY.GetFixedThreshold(), 555.0f);
    EXPECT_FALSE(form->ShareManager.GetActive());
}

// A recording to a full disk is cut short: the driver says so.
TEST_F(FormFixture, RecordingToAFullDiskIsTold) {
    StartWithSettings(TestSettings());
    std::filesystem::create_symlink("/dev/full", dir.File("ZT7.LOG"));
    Command(form->NX7_StatusXY.GetLogRecordVar());
    ASSERT_EQ(form->NX7_LoggerXY.GetMode(), lmt_Record);
    logs.clear();
    Feed(500);
    Command(form->NX7_StatusXY.GetLogStopVar());
    int told = 0;
    for (const std::string& l : logs)
        told += l.find("recording to " + dir.File("ZT7.LOG") +
                       " failed: No space left on device") != std::string::npos;
    EXPECT_EQ(told, 1);
}

// The touch-level screen's cancel on a driver that has not run the procedure (it restarted while
// the screen was up) keeps the loaded levels; it used to wipe them and every frame pressed.
TEST_F(FormFixture, TouchLevelCancelBeforeAnyStartKeepsTheLoadedLevels) {
    StartWithSettings(TestSettings());
    Feed(100);
    const float touch = form->NX7_AutoThresholdXY.GetTouchThreshold();
    ASSERT_GT(touch, 30.0f);
    TShareVarBase* cancel = VarOf(form->NX7_AutoThresholdXY.GetVars(), "Cancel");
    cancel->SetValueBool(true);
    loop.Advance(1100);
    EXPECT_FLOAT_EQ(form->NX7_AutoThresholdXY.GetFixedThreshold(), 300.0f);
    Feed(3000);
    EXPECT_FLOAT_EQ(form->NX7_AutoThresholdXY.GetTouchThreshold(), touch);
    EXPECT_TRUE(sink.Acts.empty()) << "untouched frames press nothing";
}

// A calibration whose sensor points lie on one spot is refused with a message; the one in
// effect stays and touches land where they did.
TEST_F(FormFixture, DegenerateCalibrationIsRefusedWithAMessage) {
    StartWithSettings(TestSettings());
    const OrientType orient = form->NX7_CalibrateXY.GetOrient();
    std::string ini = TestSettings();
    for (const char* key :
         {"Ref_TL_A", "Ref_TL_B", "Ref_TR_A", "Ref_TR_B", "Ref_BL_A", "Ref_BL_B"}) {
        const size_t at = ini.find(std::string(key) + "=");
        ini.replace(at, ini.find("\r\n", at) - at, std::string(key) + "=0.5");
    }
    WriteWholeFile(dir.File("ZT7.INI"), ini);
    logs.clear();
    Command(form->NX7_StatusXY.GetLoadVar());
    bool said = false;
    for (const std::string& l : logs)
        said |=
            l.find("calibration in") != std::string::npos && l.find("refused") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(form->NX7_CalibrateXY.GetOrient(), orient);
    Feed(3000);
    Feed(200, {Finger(0.3f, 0.6f)});
    auto moves = sink.Moves();
    ASSERT_FALSE(moves.empty());
    EXPECT_NEAR(moves.back().dx, 0.3 * 65535, kTolerance);
    EXPECT_NEAR(moves.back().dy, 0.6 * 65535, kTolerance);
}

} // namespace

// ---- the settings folder full or removed while the driver runs ------------------------------

namespace {

// Runs fn in a child process that sees dir as a tmpfs of kb kilobytes (a mount namespace of its
// own, and a user namespace when not root). fn returns its failures, "" when it passed. nullopt
// when this machine allows no such mount.
std::optional<std::string> InSmallTmpfs(const std::string& dir, int kb,
                                        const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return std::string("pipe failed");
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto put = [](const char* path, const std::string& text) {
            std::ofstream f(path);
            f << text;
            return static_cast<bool>(f.flush());
        };
        bool ok;
        if (uid == 0) {
            ok = unshare(CLONE_NEWNS) == 0;
        } else {
            ok = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && put("/proc/self/setgroups", "deny") &&
                 put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                 put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        const std::string size = "size=" + std::to_string(kb) + "k,mode=0700";
        ok = ok && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
        if (!ok) _exit(77);
        const std::string failures = fn();
        if (write(fds[1], failures.data(), failures.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return out + " (child ended with status " + std::to_string(status) + ")";
    return out;
}

// Fills the file system holding dir to the last block.
void FillUp(const std::string& dir) {
    std::ofstream f(dir + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (f.write(block.data(), static_cast<std::streamsize>(block.size())) && f.flush()) {
    }
}

} // namespace

// Save and LogRecord on a settings folder that fills up or goes away under the running driver:
// each says so with the reason, the files already there stay as they were, and the driver runs on.
TEST_F(FormFixture, SettingsFolderFullOrRemovedWhileRunning) {
    struct Case {
        const char* what;
        bool full;  // else removed
        const char* error;
        const char* meaning;
    } cases[] = {
        {"disk full", true, "No space left on device", " (the disk is full)"},
        {"folder removed", false, "No such file or directory", " (the settings folder "},
    };
    const std::string recording(std::string("\0\0\0\0\x04", 5) + "abcd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto scenario = [&]() -> std::string {
            std::string failures;
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) failures += what + "\n";
            };
            auto told = [&](const std::string& text) {
                bool found = false;
                for (const std::string& l : logs)
                    found |= l.find(text) != std::string::npos;
                if (!found) {
                    failures += "not told: " + text + "\n";
                    for (const std::string& l : logs) failures += "  log: " + l + "\n";
                }
            };
            WriteWholeFile(dir.File("ZT7.INI"), TestSettings());
            WriteWholeFile(dir.File("ZT7.LOG"), recording);
            Start();
            const std::string settings = ReadWholeFile(dir.File("ZT7.INI"));
            // A recording already going on when the trouble starts.
            Command(form->NX7_StatusXY.GetLogRecordVar());
            check(form->NX7_LoggerXY.GetMode() == lmt_Record, "recording started");
            Feed(200);
            if (c.full)
                FillUp(dir.Path());
            else
                std::filesystem::remove_all(dir.Path());
            Feed(300);
            logs.clear();
            Command(form->NX7_StatusXY.GetLogStopVar());
            told("recording to " + dir.File("ZT7.LOG") + " failed: " + c.error);
            // The panel's Save and a new recording.
            VarOf(form->NX7_OutputXY.GetVars(), "PressType")->SetValueInt(2);
            Command(form->NX7_StatusXY.GetSaveVar());
            const std::string reason = std::string(c.error) + c.meaning;
            told("cannot write settings file " + dir.File("ZT7.INI") + ": " + reason);
            check(!form->GetLastSaveOk(), "the save is known to have failed");
            Command(form->NX7_StatusXY.GetLogRecordVar());
            if (form->NX7_LoggerXY.GetMode() == lmt_Record) {
                Feed(300);
                Command(form->NX7_StatusXY.GetLogStopVar());
                told("recording to " + dir.File("ZT7.LOG") + " failed: " + c.error);
            } else {
                told("cannot record to " + dir.File("ZT7.LOG") + ": " + reason);
            }
            if (c.full) {
                check(ReadWholeFile(dir.File("ZT7.INI")) == settings, "ZT7.INI as it was");
                check(ReadWholeFile(dir.File("ZT7.LOG")) == recording, "ZT7.LOG as it was");
                check(!std::filesystem::exists(dir.File("ZT7.INI.tmp")) &&
                          !std::filesystem::exists(dir.File("ZT7.LOG.tmp")),
                      "no temporary left behind");
            } else {
                check(!std::filesystem::exists(dir.Path()), "nothing made up in its place");
            }
            // The driver runs on: the value stays in effect and the dirty mark stays set.
            check(form->NX7_OutputXY.GetPressType() == 2, "the new value in effect");
            loop.Advance(1100);
            check(form->ShareManager.GetDirty(), "still unsaved");
            form.reset();
            if (TShareManBase* m = TShareManBase::Existing()) m->SetActive(false);
            return failures;
        };
        if (c.full) {
            const auto failures = InSmallTmpfs(dir.Path(), 64, scenario);
            if (!failures) {
                std::cout << "[  SKIPPED ] disk full: no small tmpfs can be mounted here (not root "
                             "and no user namespaces)\n";
                continue;
            }
            EXPECT_EQ(*failures, "");
        } else {
            EXPECT_EQ(scenario(), "");
        }
    }
}
