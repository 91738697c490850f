// Baseline history of one axis: learns every wire's untouched level from about the last minute of
// frames and outputs each wire's distance from it, as floats.
//
// Values wrap modulo 256. Per wire a histogram of the held frames shows an occupied range (the
// untouched level, its noise and touches above it) and a long quiet range; the frame's candidate
// is the lower edge of the occupied range, found by walking up out of the longest quiet stretch,
// and the baseline is the most frequent of the last 100 candidates.
//
// What a frame costs is kept small by what each wire remembers (TWire): which histogram bins are
// busy, so the walk steps from run to run and is only taken again when the runs changed, and its
// candidates grouped by how often they were seen, so the most frequent one is read off at once.
//
// The object is about 800 KB (frame ring and per-wire histograms) and allocates nothing after
// construction; keep it on the heap.
#pragma once

#include <array>
#include <cstdint>

#include "share/events.h"

class TNX7_HistoryB {
public:
    static constexpr int MaxChannels = 64;
    static constexpr int MinChannels = 4;
    static constexpr int MaxCapacity = 6000;  // 60 s at the highest rate
    static constexpr int CandidateSlots = 100;

    TNX7_HistoryB();
    TNX7_HistoryB(const TNX7_HistoryB&) = delete;
    TNX7_HistoryB& operator=(const TNX7_HistoryB&) = delete;

    // One channel array of bytes; raises OnOutput exactly once. Length 0 or no data forgets the
    // channel count (the next frame restarts learning) and passes length 0 on. An array of another
    // size than the last restarts learning; Length is kept within 4 to 64, so a shorter array is
    // read as far as it goes (the rest counts as 0) and a longer one only to 64.
    void Input(void* theSender, int theLength, const uint8_t* theData);

    // Channel count of the current input, 4 to 64; 0 after a reset.
    int GetLength() const { return FLength; }
    float GetScaler() const { return FScaler; }
    // Below 0.1 (or not a number) gives 0.1, above 10 gives 10.
    void SetScaler(float value);
    int GetRate() const { return FRate; }
    // Scans per second of the link, kept within 10 to 100; the history holds 60 × rate frames.
    void SetRate(int value);
    int GetCapacity() const { return FCapacity; }
    // The float output of the latest Input (GetLength values).
    const float* GetData() const { return FOutput.data(); }

    // Learning state, for the touch levels' diagnostics and tests.
    int GetFrameCount() const { return FFrameCount; }
    int GetCandidateFill() const { return FCandFill; }
    int GetBaseline(int channel) const;
    // The latest frame's candidate (lower edge of the occupied range) and longest quiet count.
    int GetCandidate(int channel) const;
    int GetQuietCount(int channel) const;

    // (a − b) modulo 256 read as −56 to 199: up to 56 steps below counts as below.
    static int AsymDiff(int a, int b);
    // (a − b) modulo 256 read as a signed byte, −128 to 127.
    static int SymDiff(int a, int b);

    TFloatArrayEvent OnOutput;

private:
    // A set of the 256 byte values (or window bins), one bit each.
    using Bins = std::array<uint64_t, 4>;

    // What is learnt about one wire.
    struct TWire {
        // Held frames per ten-value window: value v counts in bins v … v+9 (wrapping). Busy and
        // Solid are the bins above 16 and above 32, kept with the counts.
        std::array<int, 256> Window{};
        Bins Busy{}, Solid{};
        // Busy or Solid changed since Cand and Quiet were found from them.
        bool RunsChanged = true;
        // Read for every wire on every frame, so kept together with the flag above.
        int Cand = 0;      // latest frame's candidate
        int Quiet = 0;     // longest quiet count of the walk that found it
        int Baseline = 0;  // the lowest value seen TopCount times among the held candidates
        // How often each value is among the held candidates, and the values by that count
        // (ByCount[c] holds the values seen c times, for c ≥ 1; TopCount is the highest non-empty
        // one, 0 when none).
        int TopCount = 0;
        std::array<int, 256> CandCount{};
        std::array<Bins, CandidateSlots + 1> ByCount{};
    };

    void Init();
    // Adds the frame to the ring and the window counts, retiring the oldest frames above the
    // capacity.
    void UpdateHistory(const uint8_t* frame);
    // One held value more or less in a window bin, and in the ten bins of a value.
    static void BinUp(TWire& w, int bin);
    static void BinDown(TWire& w, int bin);
    static void WindowAdd(TWire& w, int value);
    static void WindowRemove(TWire& w, int value);
    // One held value changes from `from` to `to`.
    static void WindowMove(TWire& w, int from, int to);
    static void FindCandidate(TWire& w);
    static void CandidateAdd(TWire& w, int value);
    static void CandidateRemove(TWire& w, int value);
    void FindCandidates();
    void RecordCandidates();
    void CalcExtDiff();
    void Scale();

    int FLength = 0;
    float FScaler = 1.0f;
    int FRate = 100;
    int FCapacity = 60 * 100;

    // Frame ring.
    std::array<std::array<uint8_t, MaxChannels>, MaxCapacity> FRing{};
    int FWriteIndex = 0;
    int FReadIndex = 0;
    int FFrameCount = 0;

    std::array<TWire, MaxChannels> FWires{};

    // Candidate ring: the last 100 frames' candidates, per wire.
    std::array<std::array<int, MaxChannels>, CandidateSlots> FCandRing{};
    int FCandIndex = 0;
    int FCandFill = 0;

    std::array<int, MaxChannels> FDiff{};
    std::array<int, MaxChannels> FExtDiff{};
    std::array<float, MaxChannels> FOutput{};
    // Input copied to full width so a short array is never read past its end.
    std::array<uint8_t, MaxChannels> FFrame{};
};
