#include "driver/proc/historyb.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int kWindow = 10;        // values per window-histogram bin
constexpr int kBusy = 16;          // a bin above this is part of the occupied range
constexpr int kSolid = 32;         // lower edge of the occupied range proper
constexpr int kEdgeSearch = 32;    // bins searched above the quiet stretch for that edge
constexpr int kMinQuiet = 128;     // every wire must leave more than half the circle quiet
constexpr int kMinCandidates = 10; // candidate sets needed before any output

using Bins = std::array<uint64_t, 4>;

inline void SetBin(Bins& bins, int w) { bins[w >> 6] |= uint64_t{1} << (w & 63); }
inline void ClearBin(Bins& bins, int w) { bins[w >> 6] &= ~(uint64_t{1} << (w & 63)); }
inline bool IsEmpty(const Bins& bins) { return (bins[0] | bins[1] | bins[2] | bins[3]) == 0; }

// The lowest value in a set that is not empty.
inline int Lowest(const Bins& bins)
{
    int word = 0;
    while (bins[word] == 0) ++word;
    return 64 * word + std::countr_zero(bins[word]);
}

// 64 bins starting at bin `from`, wrapping past 255; bit k is bin from + k.
inline uint64_t BinsFrom(const Bins& bins, int from)
{
    from &= 255;
    const int word = from >> 6, shift = from & 63;
    const uint64_t lo = bins[word] >> shift;
    if (shift == 0) return lo;
    return lo | (bins[(word + 1) & 3] << (64 - shift));
}

// Steps from bin `from` (counting from 0, wrapping) to the first bin set in `bins`, looking at
// most `limit` bins ahead; `limit` when there is none that close.
inline int StepsToSet(const Bins& bins, int from, int limit)
{
    for (int done = 0; done < limit; done += 64) {
        const uint64_t chunk = BinsFrom(bins, from + done);
        if (chunk) {
            const int k = done + std::countr_zero(chunk);
            return k < limit ? k : limit;
        }
    }
    return limit;
}

inline int StepsToClear(const Bins& bins, int from, int limit)
{
    for (int done = 0; done < limit; done += 64) {
        const uint64_t chunk = ~BinsFrom(bins, from + done);
        if (chunk) {
            const int k = done + std::countr_zero(chunk);
            return k < limit ? k : limit;
        }
    }
    return limit;
}

}  // namespace

TNX7_HistoryB::TNX7_HistoryB() = default;

int TNX7_HistoryB::AsymDiff(int a, int b)
{
    const int d = (a - b) & 255;
    return d < 200 ? d : d - 256;
}

int TNX7_HistoryB::SymDiff(int a, int b)
{
    const int d = (a - b) & 255;
    return d < 128 ? d : d - 256;
}

int TNX7_HistoryB::GetBaseline(int channel) const
{
    if (channel < 0 || channel >= MaxChannels) return 0;
    return FWires[channel].Baseline;
}

int TNX7_HistoryB::GetCandidate(int channel) const
{
    if (channel < 0 || channel >= MaxChannels) return 0;
    return FWires[channel].Cand;
}

int TNX7_HistoryB::GetQuietCount(int channel) const
{
    if (channel < 0 || channel >= MaxChannels) return 0;
    return FWires[channel].Quiet;
}

void TNX7_HistoryB::SetScaler(float value)
{
    if (!(value >= 0.1f)) value = 0.1f;
    if (value > 10.0f) value = 10.0f;
    FScaler = value;
}

void TNX7_HistoryB::SetRate(int value)
{
    FRate = std::clamp(value, 10, 100);
    FCapacity = 60 * FRate;
}

void TNX7_HistoryB::Init()
{
    FLength = std::clamp(FLength, MinChannels, MaxChannels);
    FFrameCount = 0;
    FWriteIndex = 0;
    FReadIndex = 0;
    FCandFill = 0;
    FCandIndex = 0;
    for (int i = 0; i < FLength; ++i) {
        TWire& w = FWires[i];
        w.Window.fill(0);
        w.Busy.fill(0);
        w.Solid.fill(0);
        w.RunsChanged = true;
        w.CandCount.fill(0);
        for (int c = 1; c <= w.TopCount; ++c) w.ByCount[c].fill(0);
        w.TopCount = 0;
    }
    for (TWire& w : FWires) w.Baseline = 0;
    FDiff.fill(0);
    FExtDiff.fill(0);
    FOutput.fill(0.0f);
}

inline void TNX7_HistoryB::BinUp(TWire& w, int bin)
{
    const int count = ++w.Window[bin];
    if (count == kBusy + 1) {
        SetBin(w.Busy, bin);
        w.RunsChanged = true;
    }
    if (count == kSolid + 1) {
        SetBin(w.Solid, bin);
        w.RunsChanged = true;
    }
}

inline void TNX7_HistoryB::BinDown(TWire& w, int bin)
{
    const int count = --w.Window[bin];
    if (count == kBusy) {
        ClearBin(w.Busy, bin);
        w.RunsChanged = true;
    }
    if (count == kSolid) {
        ClearBin(w.Solid, bin);
        w.RunsChanged = true;
    }
}

void TNX7_HistoryB::WindowAdd(TWire& w, int value)
{
    for (int k = 0; k < kWindow; ++k) BinUp(w, (value + k) & 255);
}

void TNX7_HistoryB::WindowRemove(TWire& w, int value)
{
    for (int k = 0; k < kWindow; ++k) BinDown(w, (value + k) & 255);
}

void TNX7_HistoryB::WindowMove(TWire& w, int from, int to)
{
    // The bins both windows cover keep their counts; a wire at rest moves by its noise, a step
    // or two, so most frames change two or four bins instead of twenty.
    const int up = (to - from) & 255;
    if (up == 0) return;
    if (up < kWindow) {
        for (int k = 0; k < up; ++k) {
            BinDown(w, (from + k) & 255);
            BinUp(w, (from + kWindow + k) & 255);
        }
    } else if (up > 256 - kWindow) {
        const int down = 256 - up;
        for (int k = 0; k < down; ++k) {
            BinUp(w, (to + k) & 255);
            BinDown(w, (to + kWindow + k) & 255);
        }
    } else {
        WindowRemove(w, from);
        WindowAdd(w, to);
    }
}

void TNX7_HistoryB::CandidateAdd(TWire& w, int value)
{
    const int count = ++w.CandCount[value];
    if (count > 1) ClearBin(w.ByCount[count - 1], value);
    SetBin(w.ByCount[count], value);
    if (count > w.TopCount) w.TopCount = count;
}

void TNX7_HistoryB::CandidateRemove(TWire& w, int value)
{
    const int count = --w.CandCount[value];
    ClearBin(w.ByCount[count + 1], value);
    if (count > 0) SetBin(w.ByCount[count], value);
    if (count + 1 == w.TopCount && IsEmpty(w.ByCount[count + 1])) w.TopCount = count;
}

void TNX7_HistoryB::UpdateHistory(const uint8_t* frame)
{
    // At most two frames leave per input, so a lowered capacity is reached gradually.
    int leaving = 0;
    while (leaving < 2 && FFrameCount - leaving >= FCapacity && FFrameCount - leaving > 0)
        ++leaving;
    if (leaving == 2) {
        const auto& old = FRing[FReadIndex];
        for (int i = 0; i < FLength; ++i) WindowRemove(FWires[i], old[i]);
        FReadIndex = (FReadIndex + 1) % MaxCapacity;
        --FFrameCount;
    }

    // The window counts depend only on the frames held, not on the order they came and went in:
    // when the oldest frame leaves as this one arrives, each wire's held value simply moves. The
    // oldest slot may be the one written (a full ring), so it is read first.
    const auto& old = FRing[FReadIndex];
    auto& slot = FRing[FWriteIndex];
    for (int i = 0; i < FLength; ++i) {
        const int from = old[i];
        slot[i] = frame[i];
        if (leaving > 0)
            WindowMove(FWires[i], from, frame[i]);
        else
            WindowAdd(FWires[i], frame[i]);
    }
    if (leaving > 0) {
        FReadIndex = (FReadIndex + 1) % MaxCapacity;
        --FFrameCount;
    }
    FWriteIndex = (FWriteIndex + 1) % MaxCapacity;
    ++FFrameCount;
}

void TNX7_HistoryB::FindCandidate(TWire& w)
{
    w.Cand = 0;
    w.Quiet = 0;
    const Bins& busy = w.Busy;

    const int start = StepsToSet(busy, 0, 256);
    if (start >= 256) return;  // nothing busy: no candidate

    // Walk once round the circle (back onto the busy start bin) and keep the longest quiet count
    // seen at a busy bin. The count is only cleared when it sets a new best, so quiet stretches
    // separated by busy bins that set no best add up. Only the first busy bin after a quiet
    // stretch can change anything, so the walk goes from stretch to stretch.
    int k = 0, q = 0, b = start;
    int s = 0;  // steps from start; step 256 is the start bin again
    while (s < 256) {
        const int quietFrom = s + StepsToClear(busy, start + s, 256 - s);
        if (quietFrom >= 256) break;
        const int busyAt = quietFrom + StepsToSet(busy, start + quietFrom, 256 - quietFrom);
        k += busyAt - quietFrom;
        if (k > q) {
            q = k;
            b = (start + busyAt) & 255;
            k = 0;
        }
        s = busyAt;
    }

    // The lower edge proper: the first solid bin within 32 above the quiet stretch.
    const int up = StepsToSet(w.Solid, b, kEdgeSearch);
    w.Cand = up < kEdgeSearch ? (b + up) & 255 : b;
    w.Quiet = q;
}

void TNX7_HistoryB::FindCandidates()
{
    // The walk depends on the busy and solid runs alone, which most frames leave as they were.
    for (int i = 0; i < FLength; ++i) {
        TWire& w = FWires[i];
        if (!w.RunsChanged) continue;
        FindCandidate(w);
        w.RunsChanged = false;
    }
}

void TNX7_HistoryB::RecordCandidates()
{
    for (int i = 0; i < FLength; ++i)
        if (FWires[i].Quiet <= kMinQuiet) return;

    auto& slot = FCandRing[FCandIndex];
    const bool full = FCandFill >= CandidateSlots;
    for (int i = 0; i < FLength; ++i) {
        TWire& w = FWires[i];
        if (full) {
            if (slot[i] == w.Cand) continue;  // same value out and in: counts unchanged
            CandidateRemove(w, slot[i]);
        }
        slot[i] = w.Cand;
        CandidateAdd(w, w.Cand);
        // The most frequent recent candidate, the lowest value winning a tie.
        w.Baseline = Lowest(w.ByCount[w.TopCount]);
    }
    FCandIndex = (FCandIndex + 1) % CandidateSlots;
    if (FCandFill < CandidateSlots) ++FCandFill;
}

void TNX7_HistoryB::CalcExtDiff()
{
    // Rebuild the profile from wire 0 by signed-byte steps between neighbours. Rebuilt from the
    // other end it would disagree exactly where a step is half the circle (128 reads as −128
    // both ways round): such a frame is ambiguous and is dropped.
    bool consistent = true;
    FExtDiff[0] = FDiff[0];
    for (int i = 1; i < FLength; ++i) {
        if (((FDiff[i] - FDiff[i - 1]) & 255) == 128) consistent = false;
        FExtDiff[i] = FExtDiff[i - 1] + SymDiff(FDiff[i], FDiff[i - 1]);
    }
    if (!consistent)
        for (int i = 0; i < FLength; ++i) FExtDiff[i] = 0;
}

void TNX7_HistoryB::Scale()
{
    for (int i = 0; i < FLength; ++i) FOutput[i] = static_cast<float>(FExtDiff[i]) * FScaler;
}

void TNX7_HistoryB::Input(void* /*theSender*/, int theLength, const uint8_t* theData)
{
    if (theLength <= 0 || theData == nullptr) {
        FLength = 0;
        if (OnOutput) OnOutput(this, 0, FOutput.data());
        return;
    }

    if (theLength != FLength) {
        FLength = theLength;
        Init();
    }

    // Never read past the caller's array: copy what exists, the rest of the working width is 0.
    const int have = std::min(theLength, FLength);
    std::copy_n(theData, have, FFrame.begin());
    std::fill(FFrame.begin() + have, FFrame.begin() + FLength, uint8_t{0});

    UpdateHistory(FFrame.data());
    FindCandidates();
    RecordCandidates();

    if (FCandFill > kMinCandidates) {
        for (int i = 0; i < FLength; ++i) FDiff[i] = AsymDiff(FFrame[i], FWires[i].Baseline);
    } else {
        for (int i = 0; i < FLength; ++i) FDiff[i] = 0;
    }
    CalcExtDiff();
    Scale();

    if (OnOutput) OnOutput(this, FLength, FOutput.data());
}
