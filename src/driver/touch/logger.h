// Tap on the raw sensor stream between the link and the packet splitter: records each frame with
// its arrival time to "ZT7.LOG", or replays such a file into the graph at its recorded pace.
// Record: 4-byte little-endian ms since recording began, 1-byte length n, n frame bytes.
// A recording replaces the file only once it is complete: it is written beside it first, so a
// full disk or a vanished folder leaves the last recording as it was.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "share/events.h"

class MainLoop;
class TNX7_Thread;

enum TLoggerModeType { lmt_Idle = 0, lmt_Record = 1, lmt_Play = 2 };

class TNX7_Logger {
public:
    static constexpr int MaxPlayLength = 128;

    explicit TNX7_Logger(MainLoop* loop = nullptr);
    ~TNX7_Logger();
    TNX7_Logger(const TNX7_Logger&) = delete;
    TNX7_Logger& operator=(const TNX7_Logger&) = delete;

    const std::string& GetFileName() const { return FFileName; }
    void SetFileName(const std::string& name) { FFileName = name; }
    TLoggerModeType GetMode() const { return FMode; }
    void SetMode(TLoggerModeType mode);
    int GetFileLength() const { return FFileLength; }
    int GetFileLengthLimit() const { return FFileLengthLimit; }
    // Clamped to 1000..1000000; a limit below what is already written closes the file.
    void SetFileLengthLimit(int limit);

    TRawArrayEvent OnOutput;
    // A recording could not be written whole (a full disk, a vanished folder or device): it ends
    // there, and the message says where and why. Raised once per recording.
    std::function<void(const std::string& theMessage)> OnWriteError;
    // A playback ran out by itself (end of the file, a cut or bad record, the length limit): the
    // live sensor takes over from here. Not raised when a command closes it.
    std::function<void()> OnPlayEnd;
    // Why the last DoRecord could not create its file (an errno value; 0 when it could).
    int GetRecordError() const { return FRecordError; }

    void Input(void* Sender, int length, const uint8_t* data);

    void DoRecord();
    void DoPlay();
    void DoClose();
    void DoOutput(int length, const uint8_t* data);
    void DoSavePacket(int length, const uint8_t* data);
    void DoLoadPacket();
    // The 10 ms playback step.
    void DoPoll();

    TNX7_Thread* GetThread() const { return FThread.get(); }

private:
    std::string FFileName;
    TLoggerModeType FMode = lmt_Idle;
    int FFileLength = 0;
    int FFileLengthLimit = 1000000;
    void WriteFailed(int error, bool direct);

    std::FILE* FFile = nullptr;
    // Where the recording goes: the file itself when it is a device or other special file,
    // else a temporary beside it.
    std::string FRecordPath;
    int FWriteError = 0;
    int FRecordError = 0;
    uint32_t FStartTime = 0;
    uint32_t FNextTime = 0;
    int FNextLength = 0;
    std::array<uint8_t, 138> FBuffer{};
    std::unique_ptr<TNX7_Thread> FThread;
};
