#include "replaysession.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "driver/app/processfrm.h"
#include "driver/link/fakehid.h"
#include "platform/manualloop.h"
#include "platform/mousesink.h"
#include "share/sharemanbase.h"
#include "testenv.h"

// Reset commands in the session: four about 650 ms after a tap has lifted, three about 300 ms
// before a touch lands (learning starts again as the finger arrives). The recording holds link
// restarts of its own (length-0 records), as a link that restarts while recording leaves them.
const std::vector<uint32_t> kReplayResetsMs = {17200, 33560, 67540, 101220, 117680, 150920, 166720};

namespace {

// One stage's outputs so far, folded into a 64-bit FNV-1a over the little-endian bytes of every
// length and value (floats by their bits, so -0 and 0 or two NaNs differ).
class TStageDigest {
  public:
    explicit TStageDigest(std::string name) : FName(std::move(name)) {}
    const std::string& Name() const { return FName; }
    uint64_t Outputs() const { return FOutputs; }
    uint64_t Hash() const { return FHash; }

    void Output() { ++FOutputs; }
    void Int(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k)
            Byte(static_cast<uint8_t>(u >> (8 * k)));
    }
    void Float(float v) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        Int(static_cast<int32_t>(u));
    }
    void Byte(uint8_t b) {
        FHash ^= b;
        FHash *= 0x100000001b3ull;
    }

  private:
    std::string FName;
    uint64_t FOutputs = 0;
    uint64_t FHash = 0xcbf29ce484222325ull;
};

// Every stage's event is wrapped: the digest takes the output, then the stage's own handler runs.
void Tap(TFloatArrayEvent& event, TStageDigest& d) {
    TFloatArrayEvent inner = event;
    event = [inner, &d](void* sender, int n, const float* data) {
        d.Output();
        d.Int(n);
        for (int i = 0; data && i < n; ++i)
            d.Float(data[i]);
        if (inner) inner(sender, n, data);
    };
}

void Tap(TRawArrayEvent& event, TStageDigest& d) {
    TRawArrayEvent inner = event;
    event = [inner, &d](void* sender, int n, const uint8_t* data) {
        d.Output();
        d.Int(n);
        for (int i = 0; data && i < n; ++i)
            d.Byte(data[i]);
        if (inner) inner(sender, n, data);
    };
}

void Tap(TXYEvent& event, TStageDigest& d) {
    TXYEvent inner = event;
    event = [inner, &d](void* sender, float x, float y, float mx, float my, float tt, float pt) {
        d.Output();
        for (float v : {x, y, mx, my, tt, pt})
            d.Float(v);
        if (inner) inner(sender, x, y, mx, my, tt, pt);
    };
}

void Tap(TXYMEvent& event, TStageDigest& d) {
    TXYMEvent inner = event;
    event = [inner, &d](void* sender, float x, float y, float m, float tt, float pt) {
        d.Output();
        for (float v : {x, y, m, tt, pt})
            d.Float(v);
        if (inner) inner(sender, x, y, m, tt, pt);
    };
}

// The peaks a dual-peak finder found in the frame it just took.
void TapPeaks(TNX7_ProcDualPeakB& finder, TStageDigest& d) {
    TFloatArrayEvent inner = finder.OnOutput;
    finder.OnOutput = [inner, &finder, &d](void* sender, int n, const float* data) {
        d.Output();
        d.Int(finder.GetPeakPos1());
        d.Int(finder.GetPeakPos2());
        for (float v : {finder.GetPeakValue1(), finder.GetPeakValue2(), finder.GetPeakAngle1(),
                        finder.GetPeakAngle2()})
            d.Float(v);
        if (inner) inner(sender, n, data);
    };
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

class TActionSink : public MouseSink {
  public:
    TActionSink(const uint64_t& frame, std::vector<std::string>& actions)
        : FFrame(frame), FActions(actions) {}
    const char* Name() const override { return "replay"; }
    void Send(uint32_t flags, int32_t dx, int32_t dy) override {
        char text[80];
        std::snprintf(text, sizeof text, "%" PRIu64 " mouse %04x %d %d", FFrame, flags, dx, dy);
        FActions.push_back(text);
    }

  private:
    const uint64_t& FFrame;
    std::vector<std::string>& FActions;
};

} // namespace

TReplayOutcome ReplaySession(const std::string& recordingPath, const std::string& settingsPath) {
    namespace fs = std::filesystem;
    TReplayOutcome out;
    TempDir dir;
    std::error_code ec;
    fs::copy_file(settingsPath, dir.File("ZT7.INI"), ec);
    if (!ec) fs::copy_file(recordingPath, dir.File("ZT7.LOG"), ec);
    if (ec) {
        out.Faults.push_back("cannot copy the session's files: " + ec.message());
        return out;
    }

    ManualLoop loop{1000};
    MainLoop::SetCurrent(&loop);
    TShareManBase::SetDeactivatePause(0);
    TFakeHidBackend hid;
    uint64_t frame = 0;
    TActionSink sink(frame, out.Actions);

    std::vector<std::unique_ptr<TStageDigest>> stages;
    auto stage = [&stages](const std::string& name) -> TStageDigest& {
        stages.push_back(std::make_unique<TStageDigest>(name));
        return *stages.back();
    };
    auto checkpoint = [&] {
        for (const auto& s : stages)
            out.Stages.push_back(std::to_string(frame) + " " + s->Name() + " " +
                                 std::to_string(s->Outputs()) + " " + Hex(s->Hash()));
    };

    {
        TProcessFormConfig c;
        c.Directory = dir.Path();
        c.Loop = &loop;
        c.HidBackend = &hid;
        c.StartUsbThread = false;
        c.ShutDownWaitMs = 0;
        auto form = std::make_unique<TNX7_ProcessForm>(c);
        TNX7_ProcessForm& f = *form;
        f.SetMouseSink(&sink);

        // In graph order, the X chain then the Y chain.
        Tap(f.NX7_LoggerXY.OnOutput, stage("Playback"));
        Tap(f.NX7_PacketSplitterBXY.OnRawX, stage("SplitX"));
        Tap(f.NX7_PacketSplitterBXY.OnRawY, stage("SplitY"));
        for (int axis = 0; axis < 2; ++axis) {
            const std::string a = axis ? "Y" : "X";
            Tap(axis ? f.NX7_HistoryBY.OnOutput : f.NX7_HistoryBX.OnOutput, stage("History" + a));
            Tap(axis ? f.NX7_CoarseFineY.OnOutput : f.NX7_CoarseFineX.OnOutput,
                stage("CoarseFine" + a));
            Tap(axis ? f.NX7_TimeSpreadY.OnOutput : f.NX7_TimeSpreadX.OnOutput,
                stage("TimeSpread" + a));
            Tap(axis ? f.NX7_SpreadY.OnOutput : f.NX7_SpreadX.OnOutput, stage("Spread" + a));
            Tap(axis ? f.NX7_DeslopeY.OnOutput : f.NX7_DeslopeX.OnOutput, stage("Deslope" + a));
            Tap(axis ? f.NX7_ConvolveExpY.OnOutput : f.NX7_ConvolveExpX.OnOutput,
                stage("ConvolveExp" + a));
            Tap(axis ? f.NX7_EdgeSensitizeY.OnOutput : f.NX7_EdgeSensitizeX.OnOutput,
                stage("EdgeSensitize" + a));
            Tap(axis ? f.NX7_NormaliseY.OnOutput : f.NX7_NormaliseX.OnOutput,
                stage("Normalise" + a));
            TapPeaks(axis ? f.NX7_ProcDualPeakY : f.NX7_ProcDualPeakX, stage("DualPeak" + a));
        }

        // The fusion: touch levels, two-finger state and button after each frame. The frame is
        // counted before it runs, so what it causes carries its number.
        TStageDigest& fusion = stage("Fusion");
        TRawArrayEvent fuse = f.NX7_PacketSplitterBXY.OnRaw;
        f.NX7_PacketSplitterBXY.OnRaw = [&, fuse](void* sender, int n, const uint8_t* data) {
            ++frame;
            if (n == 0 && f.NX7_OutputXY.GetButtonDown())
                out.Faults.push_back("the restart at frame " + std::to_string(frame) +
                                     " comes with the button down");
            if (fuse) fuse(sender, n, data);
            const TNX7_AutoThreshold& at = f.NX7_AutoThresholdXY;
            fusion.Output();
            fusion.Int(n);
            for (float v : {at.GetTouchThreshold(), at.GetPressThreshold(), at.GetTrackedLevel(),
                            f.GetMidPoint()})
                fusion.Float(v);
            for (int v : {at.GetCrudeTouch(), at.GetNotCrudeTouch(), int{f.GetTwoPeakState()},
                          int{f.NX7_OutputXY.GetButtonDown()}})
                fusion.Int(v);
            if (frame % kReplayCheckpointFrames == 0) checkpoint();
        };
        Tap(f.NX7_DampedXY.OnOutput, stage("Damped"));
        Tap(f.NX7_DampingXY.OnOutput, stage("Damping"));
        Tap(f.NX7_CalibrateXY.OnOutput, stage("Calibrate"));
        Tap(f.NX7_EdgeStretchXY.OnOutput, stage("EdgeStretch"));
        Tap(f.NX7_OutputXY.OnOutput, stage("Output"));

        auto resets = [&](TNotifyEvent& event, const char* kind) {
            TNotifyEvent inner = event;
            event = [&, inner, kind](void* sender) {
                out.Actions.push_back(std::to_string(frame) + " reset " + kind);
                if (inner) inner(sender);
            };
        };
        resets(f.NX7_AutoResetXY.OnLossReset, "loss");
        resets(f.NX7_AutoResetXY.OnQuickReset, "quick");
        resets(f.NX7_AutoResetXY.OnSkewReset, "skew");
        resets(f.NX7_AutoResetXY.OnSlowReset, "slow");
        resets(f.NX7_SanityCheckX.OnReset, "sanity-x");
        resets(f.NX7_SanityCheckY.OnReset, "sanity-y");

        // Start-up, and the share manager's poll that hands the loaded settings on.
        loop.Advance(100);
        loop.Advance(1100);
        if (!f.GetStarted()) out.Faults.push_back("the form did not start");

        f.NX7_StatusXYLogPlay(nullptr);
        if (f.NX7_LoggerXY.GetMode() != lmt_Play)
            out.Faults.push_back("the recording does not play");
        size_t next = 0;
        // At most an hour: a playback that never ends is a fault, not a hang.
        for (uint32_t t = 0; f.NX7_LoggerXY.GetMode() == lmt_Play && t < 3600000; t += 10) {
            if (next < kReplayResetsMs.size() && t >= kReplayResetsMs[next]) {
                out.Actions.push_back(std::to_string(frame) + " reset command");
                f.NX7_StatusXYReset(nullptr);
                ++next;
            }
            loop.Advance(10);
        }
        if (f.NX7_LoggerXY.GetMode() == lmt_Play) out.Faults.push_back("playback does not end");
        if (next < kReplayResetsMs.size())
            out.Faults.push_back("the recording ends (at frame " + std::to_string(frame) +
                                 ") before Reset " + std::to_string(next + 1));
        if (frame % kReplayCheckpointFrames != 0) checkpoint();

        f.SetMouseSink(nullptr);
        form.reset();
    }
    if (TShareManBase* m = TShareManBase::Existing()) m->SetActive(false);
    MainLoop::SetCurrent(nullptr);
    return out;
}

std::vector<std::string> ReadExpectation(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
    }
    return lines;
}
