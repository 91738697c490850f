#include "driver/touch/logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/manualloop.h"
#include "testenv.h"

namespace {

struct Frame {
    uint32_t at;  // ms after the start of playback
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Bytes(int n, uint8_t seed) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i);
    return v;
}

std::string Record(uint32_t t, const std::vector<uint8_t>& data) {
    std::string r;
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>((t >> (8 * i)) & 0xFF);
    r += static_cast<char>(data.size());
    r.append(data.begin(), data.end());
    return r;
}

struct LoggerFixture : ::testing::Test {
    ManualLoop loop{5000};
    TempDir dir;
    std::unique_ptr<TNX7_Logger> log;
    std::vector<Frame> out;
    uint32_t playStart = 0;

    void SetUp() override {
        MainLoop::SetCurrent(&loop);
        log = std::make_unique<TNX7_Logger>(&loop);
        log->SetFileName(dir.File("ZT7.LOG"));
        log->OnOutput = [this](void*, int n, const uint8_t* d) {
            out.push_back({loop.NowMs() - playStart, std::vector<uint8_t>(d, d + n)});
        };
    }
    void TearDown() override {
        log.reset();
        MainLoop::SetCurrent(nullptr);
    }
    void Play() {
        out.clear();
        playStart = loop.NowMs();
        log->DoPlay();
    }
};

TEST_F(LoggerFixture, RecordsTimeLengthAndBytes) {
    auto a = Bytes(10, 1), b = Bytes(20, 100);
    log->SetMode(lmt_Record);
    ASSERT_EQ(log->GetMode(), lmt_Record);
    log->Input(this, 10, a.data());
    loop.Advance(15);
    log->Input(this, 20, b.data());
    log->Input(this, 0, nullptr);  // the reset signal is a record of 5 bytes
    EXPECT_EQ(log->GetFileLength(), 15 + 25 + 5);
    ASSERT_EQ(out.size(), 3u) << "recording passes every frame on";
    log->DoClose();
    EXPECT_EQ(ReadWholeFile(dir.File("ZT7.LOG")), Record(0, a) + Record(15, b) + Record(15, {}));
    EXPECT_EQ(log->GetFileLength(), 0);
    EXPECT_EQ(log->GetMode(), lmt_Idle);
}

TEST_F(LoggerFixture, RecordingStopsAtLengthLimitKeepingTheCrossingRecord) {
    log->SetFileLengthLimit(1000);
    log->DoRecord();
    auto f = Bytes(30, 7);
    int records = 0;
    while (log->GetMode() == lmt_Record && records < 100) {
        log->Input(this, 30, f.data());
        ++records;
        loop.Advance(10);
    }
    EXPECT_EQ(records, 29);
    EXPECT_EQ(ReadWholeFile(dir.File("ZT7.LOG")).size(), 29u * 35u);

    // Playback with the same limit loses the record that crosses it.
    Play();
    loop.Advance(2000);
    ASSERT_EQ(out.size(), 28u);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].bytes, f);
        // Recorded 10 ms apart; one record per 10 ms step, the first at the first step.
        EXPECT_EQ(out[i].at, 10u * (i + 1)) << i;
    }
    EXPECT_EQ(log->GetMode(), lmt_Idle);
}

TEST_F(LoggerFixture, PlaybackKeepsRecordedPaceOneRecordPerStep) {
    std::string file;
    // Three frames at 0, 2 and 4 ms (closer than a step), then one at 100 ms.
    file += Record(0, Bytes(16, 1)) + Record(2, Bytes(16, 2)) + Record(4, Bytes(16, 3)) +
            Record(100, Bytes(16, 4));
    WriteWholeFile(dir.File("ZT7.LOG"), file);
    Play();
    ASSERT_EQ(log->GetMode(), lmt_Play);
    // Live frames are dropped while playing.
    auto live = Bytes(16, 9);
    log->Input(this, 16, live.data());
    EXPECT_TRUE(out.empty());
    loop.Advance(200);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].at, 10u);
    EXPECT_EQ(out[1].at, 20u);
    EXPECT_EQ(out[2].at, 30u);
    EXPECT_EQ(out[3].at, 100u);
    EXPECT_EQ(out[3].bytes, Bytes(16, 4));
    // End of file: idle again and live frames flow.
    EXPECT_EQ(log->GetMode(), lmt_Idle);
    log->Input(this, 16, live.data());
    EXPECT_EQ(out.size(), 5u);
}

// A playback that runs out tells its owner (which restarts processing, as for a stop); one closed
// by a command, or one that never started, does not: their callers restart processing themselves.
TEST_F(LoggerFixture, RunningOutIsToldAStopIsNot) {
    int ends = 0;
    log->OnPlayEnd = [&] {
        ++ends;
        EXPECT_EQ(log->GetMode(), lmt_Idle) << "told once the live sensor is back";
    };
    const std::string file = Record(0, Bytes(16, 1)) + Record(50, Bytes(16, 2));
    WriteWholeFile(dir.File("ZT7.LOG"), file);
    Play();
    loop.Advance(200);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(ends, 1);

    Play();
    loop.Advance(20);
    log->DoClose(); // LogStop
    loop.Advance(200);
    EXPECT_EQ(ends, 1);

    WriteWholeFile(dir.File("ZT7.LOG"), "");
    Play();
    loop.Advance(200);
    EXPECT_EQ(ends, 1);

    // A frame's handler that stops the playback is no end of the file either.
    WriteWholeFile(dir.File("ZT7.LOG"), file);
    log->OnOutput = [this](void*, int, const uint8_t*) { log->DoClose(); };
    Play();
    loop.Advance(200);
    EXPECT_EQ(ends, 1);
}

TEST_F(LoggerFixture, BadFilesEndPlaybackCleanly) {
    struct Case {
        const char* what;
        std::string file;
        size_t played;
    };
    std::string good = Record(0, Bytes(20, 1)) + Record(10, Bytes(20, 2));
    std::string longRecord = Record(20, Bytes(129, 3));
    std::string zeroLen = Record(20, {});
    Case cases[] = {
        {"record longer than 128 bytes", good + longRecord + Record(30, Bytes(20, 4)), 2},
        {"cut inside the header", good + Record(20, Bytes(20, 3)).substr(0, 3), 2},
        {"cut inside the data", good + Record(20, Bytes(20, 3)).substr(0, 12), 2},
        {"record of exactly 128 bytes", good + Record(20, Bytes(128, 3)), 3},
        {"zero-length record", good + zeroLen, 3},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        WriteWholeFile(dir.File("ZT7.LOG"), c.file);
        Play();
        loop.Advance(500);
        EXPECT_EQ(out.size(), c.played) << c.what;
        EXPECT_EQ(log->GetMode(), lmt_Idle) << c.what;
        EXPECT_EQ(log->GetFileLength(), 0) << c.what;
    }
}

TEST_F(LoggerFixture, MissingOrUnwritableFileStaysIdle) {
    log->SetMode(lmt_Play);
    EXPECT_EQ(log->GetMode(), lmt_Idle);
    log->SetFileName(dir.File("no/such/folder/ZT7.LOG"));
    log->SetMode(lmt_Record);
    EXPECT_EQ(log->GetMode(), lmt_Idle);
    auto f = Bytes(16, 0);
    log->Input(this, 16, f.data());
    EXPECT_EQ(out.size(), 1u) << "idle passes frames on";
}

TEST_F(LoggerFixture, LengthLimitClampedAndClosesWhenBelowWritten) {
    struct Case {
        int set, expect;
    } cases[] = {{10, 1000}, {5000000, 1000000}, {4321, 4321}};
    for (const Case& c : cases) {
        log->SetFileLengthLimit(c.set);
        EXPECT_EQ(log->GetFileLengthLimit(), c.expect) << c.set;
    }
    log->SetFileLengthLimit(1000000);
    log->DoRecord();
    auto f = Bytes(100, 0);
    for (int i = 0; i < 15; ++i)
        log->Input(this, 100, f.data());
    ASSERT_EQ(log->GetFileLength(), 1575);
    log->SetFileLengthLimit(1200);
    EXPECT_EQ(log->GetMode(), lmt_Idle);
}

TEST_F(LoggerFixture, FrameTooLongForTheFormatIsPassedOnButNotRecorded) {
    log->DoRecord();
    auto big = Bytes(200, 0), ok = Bytes(16, 1);
    log->Input(this, 200, big.data());
    log->Input(this, 16, ok.data());
    EXPECT_EQ(out.size(), 2u);
    log->DoClose();
    EXPECT_EQ(ReadWholeFile(dir.File("ZT7.LOG")), Record(0, ok));
}

// A full disk: buffered frames fail when they are written out, at the latest when the file is
// closed. The recording ends there and the owner is told once, with the reason.
TEST_F(LoggerFixture, FullDiskEndsTheRecordingAndSaysSo) {
    struct Case {
        const char* what;
        int frames; // frames recorded before the stop
        bool endsByItself;
    };
    const Case cases[] = {
        {"a few frames, lost when the recording stops", 5, false},
        {"more than the buffer holds, lost while recording", 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> told;
        log->OnWriteError = [&](const std::string& m) { told.push_back(m); };
        log->SetFileName("/dev/full");
        log->DoRecord();
        ASSERT_EQ(log->GetMode(), lmt_Record);
        auto f = Bytes(64, 3);
        out.clear();
        for (int i = 0; i < c.frames; ++i) {
            log->Input(this, 64, f.data());
            loop.Advance(10);
        }
        EXPECT_EQ(out.size(), static_cast<size_t>(c.frames)) << "frames still pass on";
        EXPECT_EQ(log->GetMode() == lmt_Idle, c.endsByItself);
        log->DoClose();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("/dev/full"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("No space left on device"), std::string::npos) << told[0];
    }
    // A recording that reaches its file whole says nothing.
    std::vector<std::string> told;
    log->OnWriteError = [&](const std::string& m) { told.push_back(m); };
    log->SetFileName(dir.File("ZT7.LOG"));
    log->DoRecord();
    auto f = Bytes(64, 3);
    log->Input(this, 64, f.data());
    log->DoClose();
    EXPECT_TRUE(told.empty());
}

// A recording that cannot be written whole (a full disk, a folder that went away) leaves the
// last complete recording as it was, and says so; one that can replaces it only when it ends.
TEST_F(LoggerFixture, FailedRecordingKeepsThePreviousOne) {
    const std::string previous = Record(0, Bytes(16, 1)) + Record(10, Bytes(16, 2));
    struct Case {
        const char* what;
        bool full;  // else: the temporary vanishes before the recording ends
    } cases[] = {{"disk full", true}, {"removed while recording", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(dir.File("ZT7.LOG"), previous);
        std::filesystem::remove(dir.File("ZT7.LOG.tmp"));
        if (c.full) std::filesystem::create_symlink("/dev/full", dir.File("ZT7.LOG.tmp"));
        std::vector<std::string> told;
        log->OnWriteError = [&](const std::string& m) { told.push_back(m); };
        log->DoRecord();
        ASSERT_EQ(log->GetMode(), lmt_Record);
        auto f = Bytes(64, 3);
        for (int i = 0; i < 10; ++i)
            log->Input(this, 64, f.data());
        EXPECT_EQ(ReadWholeFile(dir.File("ZT7.LOG")), previous) << "untouched while recording";
        if (!c.full) std::filesystem::remove(dir.File("ZT7.LOG.tmp"));
        log->DoClose();
        EXPECT_EQ(ReadWholeFile(dir.File("ZT7.LOG")), previous);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("ZT7.LOG.tmp"))));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(c.full ? "No space left on device" : "No such file or directory"),
                  std::string::npos) << told[0];
        EXPECT_NE(told[0].find("an earlier one is left as it was"), std::string::npos) << told[0];
    }
    // Why a recording could not even start.
    log->SetFileName(dir.File("gone/ZT7.LOG"));
    log->DoRecord();
    EXPECT_EQ(log->GetMode(), lmt_Idle);
    EXPECT_EQ(log->GetRecordError(), ENOENT);
}

TEST_F(LoggerFixture, RecordingAgainReplacesTheFile) {
    WriteWholeFile(dir.File("ZT7.LOG"), std::string(500, 'x'));
    log->DoRecord();
    log->DoClose();
    EXPECT_EQ(ReadWholeFile(dir.File("ZT7.LOG")), "");
}

}  // namespace
