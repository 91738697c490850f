// The whole driver graph on arbitrary input: scan frames (garbage and simulated fingers), setting
// and command writes of any value to any shared variable, time passing and the link going and
// coming, all the way down to the mouse sink. Every mouse action must be one a desktop can take,
// and once the link drops no button may stay down.
//
// Input: steps, each a byte whose low bits choose what happens next and whose following bytes
// say how (see the switch below).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formharness.h"
#include "fuzzenv.h"
#include "share/sharevarbase.h"
#include "sim.h"

namespace {

// Types go by the three-letter code of the INI key ("Boo", "Int", "Flo", "Dou").
void WriteVar(TShareVarBase* v, fuzzenv::Reader& in) {
    const int index = in.Byte() % v->GetVarCount();
    const std::string type = v->GetVarType();
    if (type == "Boo")
        v->SetValueBoolA(index, in.Byte() & 1);
    else if (type == "Int")
        v->SetValueIntA(index, in.Raw<int32_t>());
    else if (type == "Flo")
        v->SetValueFloatA(index, in.Raw<float>());
    else if (type == "Dou")
        v->SetValueDoubleA(index, in.Raw<double>());
    else
        std::abort(); // a type this target does not know
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzenv::Reader in(data, size);
    FormHarness h;
    TNX7_ProcessForm& form = h.Form();
    sim::TPanel panel{sim::TPanelConfig{}};
    std::vector<uint8_t> frame;
    uint32_t simTime = 0;
    // Virtual time of one input is bounded, so that no input runs into the fuzzer's time-out.
    uint32_t timeLeft = 300000;
    auto advance = [&](uint32_t ms) {
        ms = ms < timeLeft ? ms : timeLeft;
        timeLeft -= ms;
        h.Loop().Advance(ms);
    };
    auto scans = [&](int count, const std::vector<sim::TFinger>& fingers) {
        for (int i = 0; i < count; ++i) {
            panel.Scan(simTime, fingers, frame);
            form.NX7_CommsAXY.DoScanPacket(nullptr, static_cast<int>(frame.size()), frame.data());
            advance(10);
            simTime += 10;
        }
    };
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
        case 0: { // one frame of any bytes into the link, as a front hands it on
            uint8_t buf[160];
            const int n = in.Byte() % 160;
            const size_t got = in.Bytes(buf, static_cast<size_t>(n));
            form.NX7_CommsAXY.DoScanPacket(nullptr, static_cast<int>(got), buf);
            advance(10);
            break;
        }
        case 1: { // fingers on the simulated panel for a while
            sim::TFinger f;
            f.Down = true;
            f.X = in.Byte() / 255.0f;
            f.Y = in.Byte() / 255.0f;
            f.Strength = in.Byte() * 0.5f;
            std::vector<sim::TFinger> fingers{f};
            if (op & 8) {
                sim::TFinger g = f;
                g.X = in.Byte() / 255.0f;
                g.Y = in.Byte() / 255.0f;
                fingers.push_back(g);
            }
            scans(1 + in.Byte() % 64, fingers);
            break;
        }
        case 2:
            scans(1 + in.Byte() % 128, {});
            break;
        case 3: { // a plain write to any variable: settings and commands alike
            const int count = h.VarCount();
            if (count == 0) break;
            TShareVarBase* v = h.Var(in.Raw<uint16_t>() % count);
            if (v) WriteVar(v, in);
            h.Dispatch();
            break;
        }
        case 4:
            advance(20u * in.Byte());
            break;
        case 5:
            form.NX7_CommsAXY.DoChange(nullptr);
            break;
        case 6: { // a frame past the link's length check, straight into the graph
            uint8_t buf[160];
            const int n = in.Byte() % 160;
            const size_t got = in.Bytes(buf, static_cast<size_t>(n));
            form.NX7_CommsAXYRawData(nullptr, static_cast<int>(got), got ? buf : nullptr);
            break;
        }
        default:
            advance(100u * in.Byte());
            break;
        }
    }
    h.CheckLinkDropReleases();
    return 0;
}
