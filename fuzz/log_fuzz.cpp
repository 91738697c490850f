// Any bytes as a "ZT7.LOG" recording, played back into the driver's graph down to the mouse
// sink: playback must hold up at any length, time stamp and cut, end by itself once the file is
// read (or when told to stop), leave no button down when it ends by itself, and none once the
// link drops.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "formharness.h"
#include "fuzzenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FormHarness h;
    TNX7_ProcessForm& form = h.Form();
    {
        std::ofstream out(fuzzenv::File("ZT7.LOG"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TShareVarBase* play = form.NX7_StatusXY.GetLogPlayVar();
    play->SetValueInt(play->GetValueInt() + 1);
    h.Dispatch();
    if (form.NX7_LoggerXY.GetMode() != lmt_Play && size >= 5 && size >= 5u + data[4] &&
        data[4] <= TNX7_Logger::MaxPlayLength)
        std::abort(); // a file with a whole first record plays
    // Frames a few ms apart come one per 10 ms step; far-off time stamps are cut short by a stop.
    for (int step = 0; step < 400 && form.NX7_LoggerXY.GetMode() == lmt_Play; ++step)
        h.Loop().Advance(50);
    // Ran out by itself: with no sensor on the line nothing else could lift a recorded finger.
    if (form.NX7_LoggerXY.GetMode() != lmt_Play &&
        (h.Sink().Left || h.Sink().Right || form.NX7_OutputXY.GetButtonDown()))
        std::abort();
    if (form.NX7_LoggerXY.GetMode() == lmt_Play) {
        TShareVarBase* stop = form.NX7_StatusXY.GetLogStopVar();
        stop->SetValueInt(stop->GetValueInt() + 1);
        h.Dispatch();
        if (form.NX7_LoggerXY.GetMode() != lmt_Idle) std::abort();
    }
    h.CheckLinkDropReleases();
    return 0;
}
