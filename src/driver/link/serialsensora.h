// Serial sensor front: polls the port every 10 ms with one zero byte, cuts the byte stream into
// zero-delimited packets as the bytes arrive, expands sparse packets into a full channel array
// and counts overlong packets as lost.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "driver/link/comm.h"
#include "share/events.h"

class MainLoop;
class TNX7_Thread;

class TNX7_SerialSensorA {
public:
    static constexpr int ReceiveSize = 1024;
    static constexpr int PacketSize = 128;
    static constexpr int MaxZeroRun = 10;
    static constexpr int MaxLost = 1000;
    static constexpr uint32_t PollInterval = 10;
    // A poll byte due this soon goes out with the wake-up of a scan arriving, instead of waking
    // the process again a moment later; it keeps its 10 ms grid.
    static constexpr uint32_t PollLead = 3;
    // While the port is closed there is nothing to poll: the timer only tries the port again this
    // often (when open is requested), so an idle driver does not wake every 10 ms.
    static constexpr uint32_t RetryInterval = 1000;

    explicit TNX7_SerialSensorA(MainLoop* loop = nullptr);
    ~TNX7_SerialSensorA();
    TNX7_SerialSensorA(const TNX7_SerialSensorA&) = delete;
    TNX7_SerialSensorA& operator=(const TNX7_SerialSensorA&) = delete;

    bool GetOpen() const { return FOpen; }
    void SetOpen(bool v);
    bool GetDevOpen() const;
    void SetDevOpen(bool v);
    int GetLost() const { return FLost; }
    void SetLost(int v);
    TCommType GetComms() const;
    void SetComms(TCommType v);
    TBaudType GetBaud() const;
    void SetBaud(TBaudType v);

    // The 10 ms poll: one poll byte out, whatever arrived in; while closed, the retry.
    void DoPoll();
    // Reads what has arrived and assembles it; also called as soon as the port is readable.
    void DoRead();
    // Feeds received bytes to the packet assembler.
    void DoReceive(const uint8_t* data, int count);

    TNX7_Comm& GetPort() { return *FPort; }
    int GetStoreLength() const { return FStoreLength; }

    TRawArrayEvent OnScanPacket;
    TNotifyEvent OnChange;

private:
    void DoScanPacket();
    void UpdateStore();
    void DoChange();
    // Polls at 10 ms and watches the port for input while it is open; slow retry otherwise.
    void UpdateRhythm();

    MainLoop* FLoop;
    std::unique_ptr<TNX7_Comm> FPort;
    std::unique_ptr<TNX7_Thread> FThread;
    bool FOpen = false;
    int FLost = 0;
    std::array<uint8_t, ReceiveSize> FReceive{};
    std::array<uint8_t, PacketSize> FPacket{};
    int FPacketLength = 0;
    int FZeroRun = 0;
    std::array<uint8_t, PacketSize> FStore{};
    int FStoreLength = 0;
    int FWatch = 0;
    int FWatchFd = -1;
};
