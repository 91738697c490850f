// A long recorded session played back through the processing form in virtual time, as the driver
// plays "ZT7.LOG": every stage's output folded into a running digest, bit for bit, and every mouse
// action and automatic reset listed with the frame it came at. The replay-equality test compares
// this with the expectations under tests/app/replay/; zt7-replay-expect writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Playback times (ms from the start of playback) at which a Reset command restarts processing;
// none while the button is held (that restart releases it at once, which the session leaves to
// its own test).
extern const std::vector<uint32_t> kReplayResetsMs;

// Frames between two rows of stage digests.
constexpr uint64_t kReplayCheckpointFrames = 500;

struct TReplayOutcome {
    // One row per checkpoint and stage: "<frame> <stage> <outputs> <digest>", where frame counts
    // the frames that reached the fusion (length-0 restarts included), outputs the stage's
    // outputs so far and digest a 64-bit FNV-1a over all of them (lengths and value bits).
    std::vector<std::string> Stages;
    // In order: "<frame> mouse <flags hex> <dx> <dy>" and "<frame> reset <kind>".
    std::vector<std::string> Actions;
    // What happened that the expectations rely on not happening (a restart with the button
    // down, playback not starting or not ending); empty when the session ran as meant.
    std::vector<std::string> Faults;
};

// Plays the recording with the settings file's values. Needs a current shared-memory namespace
// of its own (TestShmNamespace) and no other share manager active in the process.
TReplayOutcome ReplaySession(const std::string& recordingPath, const std::string& settingsPath);

// Lines of an expectations file without its comments ('#') and blank lines.
std::vector<std::string> ReadExpectation(const std::string& path);
