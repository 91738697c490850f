// The benchmarks' recording of the simulated panel: 40 s of the demonstration script (taps,
// presses, drags, holds, two fingers, random strokes) at 100 scans per second, 64-byte frames of
// 24 X and 40 Y wires in the sensor's order (split 12 and 40, the last X wires reversed).
#pragma once

#include <cstdint>
#include <vector>

#include "sim.h"

inline std::vector<std::vector<uint8_t>> SimRecording() {
    sim::TPanel panel{sim::TPanelConfig{}};
    sim::TScript script("demo", 7);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> f;
    for (uint32_t t = 0; t < 40000; t += 10) {
        panel.Scan(t, script.At(t), f);
        frames.push_back(f);
    }
    return frames;
}
