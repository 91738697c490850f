// The benchmarks' recording of the simulated panel: 40 s of the demonstration script (taps,
// presses, drags, holds, two fingers, random strokes) at 100 scans per second, 64-byte frames of
// 24 X and 40 Y wires in the sensor's order (split 12 and 40, the last X wires reversed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/proc/historyb.h"
#include "driver/proc/packetsplitterb.h"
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

// The recording's frames split into both axes as the driver splits them, each through a baseline
// history with the driver's settings when no rate is known (a history of 600 frames): most wires
// rest and move by their noise, touches arrive and leave.
struct RecordingHistories {
    std::unique_ptr<TNX7_HistoryB> X = std::make_unique<TNX7_HistoryB>();
    std::unique_ptr<TNX7_HistoryB> Y = std::make_unique<TNX7_HistoryB>();
    TNX7_PacketSplitterB Splitter;

    RecordingHistories() {
        for (TNX7_HistoryB* h : {X.get(), Y.get()}) {
            h->SetScaler(2.0f);
            h->SetRate(10);
        }
        Splitter.SetSplit0(12);
        Splitter.SetSplit1(40);
        Splitter.SetFlip2(1);
        Splitter.OnRawX = [this](void* s, int n, const uint8_t* d) { X->Input(s, n, d); };
        Splitter.OnRawY = [this](void* s, int n, const uint8_t* d) { Y->Input(s, n, d); };
    }
    RecordingHistories(const RecordingHistories&) = delete;
    RecordingHistories& operator=(const RecordingHistories&) = delete;

    void Input(const std::vector<uint8_t>& frame) {
        Splitter.Input(nullptr, static_cast<int>(frame.size()), frame.data());
    }
};
