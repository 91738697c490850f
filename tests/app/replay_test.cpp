// Replay equality: a recorded session of a few minutes (taps, presses, drags, holds, two fingers,
// random strokes, link restarts and Reset commands) played back through the processing form must
// give, frame for frame, the same output bits at every stage and the same mouse actions as the
// build the expectations were written with. Speed work on the stages must not move a single bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "replaysession.h"
#include "testenv.h"

namespace {

// The first row that differs, with the rows on either side, and how many differ in all.
std::string FirstDifference(const std::vector<std::string>& want,
                            const std::vector<std::string>& got) {
    const size_t n = std::max(want.size(), got.size());
    size_t first = n, count = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string* w = i < want.size() ? &want[i] : nullptr;
        const std::string* g = i < got.size() ? &got[i] : nullptr;
        if (w && g && *w == *g) continue;
        ++count;
        if (first == n) first = i;
    }
    if (count == 0) return "";
    std::ostringstream s;
    s << count << " of " << n << " rows differ; the first is row " << first + 1 << ":\n";
    for (size_t i = first > 2 ? first - 2 : 0; i < std::min(n, first + 3); ++i)
        s << (i == first ? "> " : "  ") << "want "
          << (i < want.size() ? want[i] : std::string("(none)")) << "\n"
          << (i == first ? "> " : "  ") << "got  "
          << (i < got.size() ? got[i] : std::string("(none)")) << "\n";
    return s.str();
}

TEST(ReplayEquality, LongSessionGivesTheSameBitsAtEveryStageAndTheSameMouseActions) {
    TestShmNamespace ns;
    const TReplayOutcome r = ReplaySession(ZT7_REPLAY_LOG, ZT7_REPLAY_DIR "/ZT7.INI");
    for (const std::string& f : r.Faults)
        ADD_FAILURE() << f;

    const auto stages = ReadExpectation(ZT7_REPLAY_DIR "/stages.txt");
    const auto actions = ReadExpectation(ZT7_REPLAY_DIR "/actions.txt");
    ASSERT_FALSE(stages.empty());
    ASSERT_FALSE(actions.empty());
    const std::string stageDiff = FirstDifference(stages, r.Stages);
    if (!stageDiff.empty())
        ADD_FAILURE() << "stage digests (frame stage outputs digest): " << stageDiff;
    const std::string actionDiff = FirstDifference(actions, r.Actions);
    if (!actionDiff.empty()) ADD_FAILURE() << "mouse actions and resets: " << actionDiff;
}

} // namespace
