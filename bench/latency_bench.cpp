// What the driver adds between a scan's bytes reaching the serial port and the mouse action they
// cause, and the driver's share of a core while it follows a finger, at 50 and 100 scans per
// second, with and without a panel attached: CPU and wake-ups of every driver thread (the USB
// reader too), not of the simulated sensor.
//
// A simulated sensor thread writes raw packets into a pseudo-terminal that the driver's form
// reads as COM1, on the real main loop. A packet is complete when the next one begins, so each
// write completes the packet before it; the latency of a mouse move is taken from the write that
// completed the scan it came from to the sink's call. The damped filter's designed one-frame
// delay is not part of it: the move a scan brings is the one the filter gives out for it.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/app/processfrm.h"
#include "driver/link/fakehid.h"
#include "driver/link/usbhida.h"
#include "platform/mousesink.h"
#include "platform/nativeloop.h"
#include "platform/pty.h"
#include "platform/shm.h"
#include "share/sharemanbase.h"
#include "share/sharevarpoly.h"
#include "sim.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// CPU seconds and wake-ups (voluntary context switches) of every thread of this process but one:
// the driver's threads, without the simulated sensor's.
struct ThreadUse {
    double CpuSeconds = 0;
    double Wakeups = 0;
};
ThreadUse DriverThreadsUse(pid_t exceptTid) {
    ThreadUse use;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/self/task", ec)) {
        if (t.path().filename() == std::to_string(exceptTid)) continue;
        unsigned long long ns = 0;
        if (FILE* f = std::fopen((t.path() / "schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%llu", &ns) == 1) use.CpuSeconds += static_cast<double>(ns) / 1e9;
            std::fclose(f);
        }
        std::ifstream status(t.path() / "status");
        std::string key;
        double value = 0;
        while (status >> key)
            if (key == "voluntary_ctxt_switches:" && status >> value) use.Wakeups += value;
    }
    return use;
}

// Mouse moves with the time they reached the sink and the scan count at that moment.
class TimedSink : public MouseSink {
public:
    explicit TimedSink(const TNX7_ProcessForm*& form) : FForm(form) {}
    const char* Name() const override { return "timed"; }
    void Send(uint32_t flags, int32_t, int32_t) override {
        if ((flags & mouseflags::Move) && FForm) Moves.push_back({NowNs(), FForm->GetFrameCount()});
    }
    struct Move {
        int64_t At;
        uint64_t Frame;
    };
    std::vector<Move> Moves;

private:
    const TNX7_ProcessForm*& FForm;
};

// A panel stand-in: a process that attaches as a slave, so the driver polls at the panel's rate
// and its grapher publishes every scan.
pid_t StartSlave() {
    pid_t pid = fork();
    if (pid != 0) return pid;
    NativeLoop loop;
    MainLoop::SetCurrent(&loop);
    TShareVarPoly poly;
    poly.AddItem("Status", "HeartBeat", "Int", 1, nullptr, nullptr, false);
    poly.AddItem("Grapher0", "Length", "Int", 1, nullptr, nullptr, false);
    TShareManBase::GetShareManBase()->SetActive(true);
    loop.Run();
    _exit(0);
}

void RemoveNamespace() {
    std::error_code ec;
    const std::string prefix = ShmObject::Namespace() + "-";
    for (const auto& e : fs::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove(e.path(), ec);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// One finger circling without lifting: every scan brings a move.
class CirclingFinger {
public:
    explicit CirclingFinger(int fps) : FFps(fps) {}
    const std::vector<uint8_t>& Scan(int k) {
        const float a = 6.2831853f * static_cast<float>(k) / 400.0f;
        sim::TFinger f;
        f.Down = true;
        f.X = 0.5f + 0.3f * std::cos(a);
        f.Y = 0.5f + 0.3f * std::sin(a);
        f.Strength = 90.0f;
        FSensor.Scan(static_cast<uint32_t>(k * 1000 / FFps), {f}, FFrame);
        return FFrame;
    }

private:
    int FFps;
    sim::TPanel FSensor{sim::TPanelConfig{}};
    std::vector<uint8_t> FFrame;
};

// The driver's form on the real main loop of this thread, fed by a sensor thread; the settings
// folder and shared variables are the run's own.
struct LatencyRun {
    static constexpr int Frames = 1200;

    benchmark::State& State;
    int Fps;
    bool Panel;
    std::string Ns = "zt7lat-" + std::to_string(getpid());
    fs::path Dir = fs::temp_directory_path() / Ns;
    std::vector<int64_t> Written = std::vector<int64_t>(Frames + 1, 0);
    double CpuSeconds = 0, WallSeconds = 0, Wakeups = 0;

    LatencyRun(benchmark::State& state, int port)
        : State(state), Fps(static_cast<int>(state.range(0))), Panel(state.range(1) != 0) {
        setenv("ZT7_SHM_NAMESPACE", Ns.c_str(), 1);
        setenv("ZT7_NO_PRIORITY", "1", 1);
        fs::create_directories(Dir);
        setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1);
        std::ofstream ini(Dir / "ZT7.INI", std::ios::binary);
        ini << "[Output]\r\nEnabledBoo1=1\r\nPressTypeInt1=4\r\n\r\n[Comm]\r\nPortInt1=" << port
            << "\r\nReqOpenBoo1=1\r\n\r\n[Split]\r\nSplit0Int1=12\r\nSplit1Int1=40\r\n"
               "Flip0Int1=0\r\nFlip1Int1=0\r\nFlip2Int1=1\r\n";
    }
    ~LatencyRun() {
        RemoveNamespace();
        fs::remove_all(Dir);
    }

    // Runs the form until the sensor has sent every frame. sensor(k, write) makes frame k;
    // write() stamps the moment its completing bytes go out. ready() tells when the link is up.
    template <typename Ready, typename Send>
    void Run(THidBackend* hid, Ready ready, Send send) {
        pid_t slave = Panel ? StartSlave() : -1;
        NativeLoop loop;
        MainLoop::SetCurrent(&loop);
        TShareManBase::SetDeactivatePause(0);
        const TNX7_ProcessForm* formView = nullptr;
        TimedSink sink(formView);
        {
            TProcessFormConfig c;
            c.Directory = Dir.string();
            c.Loop = &loop;
            c.HidBackend = hid;
            c.StartUsbThread = hid != nullptr;
            c.ShutDownWaitMs = 0;
            auto form = std::make_unique<TNX7_ProcessForm>(c);
            form->SetMouseSink(&sink);
            formView = form.get();
            std::thread sensor([&] {
                ready();
                // A slave needs a second or two to be seen by the master.
                std::this_thread::sleep_for(std::chrono::milliseconds(Panel ? 2500 : 500));
                // 1.5 % longer than the nominal period, so the scans drift against any fixed
                // rhythm of the driver (a 10 ms poll) instead of locking to one phase of it.
                const auto period = std::chrono::nanoseconds(1015000000LL / Fps);
                const auto start = Clock::now();
                const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
                const ThreadUse use0 = DriverThreadsUse(self);
                for (int k = 0; k <= Frames; ++k) {
                    std::this_thread::sleep_until(start + k * period);
                    send(k, [&] { Written[static_cast<size_t>(k)] = NowNs(); });
                }
                std::this_thread::sleep_for(period);
                const ThreadUse use1 = DriverThreadsUse(self);
                CpuSeconds = use1.CpuSeconds - use0.CpuSeconds;
                Wakeups = use1.Wakeups - use0.Wakeups;
                WallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                loop.Quit();
            });
            loop.Run();
            sensor.join();
            formView = nullptr;
            TShareManBase::GetShareManBase()->SetActive(false);
        }
        MainLoop::SetCurrent(nullptr);
        if (slave > 0) {
            kill(slave, SIGKILL);
            waitpid(slave, nullptr, 0);
        }
        Report(sink.Moves);
    }

    // The scan count runs behind the frames sent by a fixed number (the first scans the comms
    // selector refuses, and on a serial line the packet that only the next one completes); the
    // first move fixes it: the latest frame sent at or before that move.
    void Report(const std::vector<TimedSink::Move>& moves) {
        if (moves.empty()) {
            State.SkipWithError("no mouse moves came out");
            return;
        }
        int64_t offset = 0;
        for (int k = 0; k <= Frames; ++k)
            if (Written[static_cast<size_t>(k)] <= moves.front().At)
                offset = k - static_cast<int64_t>(moves.front().Frame);
        std::vector<double> us;
        for (const auto& m : moves) {
            const int64_t k = static_cast<int64_t>(m.Frame) + offset;
            if (k < 0 || k > Frames) continue;
            us.push_back(static_cast<double>(m.At - Written[static_cast<size_t>(k)]) / 1000.0);
        }
        State.counters["moves"] = static_cast<double>(us.size());
        State.counters["p50_us"] = Percentile(us, 0.50);
        State.counters["p99_us"] = Percentile(us, 0.99);
        State.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
        State.counters["cpu_percent_of_a_core"] = 100.0 * CpuSeconds / WallSeconds;
        State.counters["wakeups_per_s"] = Wakeups / WallSeconds;
        State.SetIterationTime(WallSeconds);
    }
};

// Serial: raw packets into a pseudo-terminal that the driver opens as COM1. Arguments: scans
// per second, panel attached (0/1).
void BM_SerialLatency(benchmark::State& state) {
    for (auto _ : state) {
        LatencyRun run(state, 1);
        PtyMaster pty;
        if (!pty.Create() || !pty.HoldSlave(true)) {
            state.SkipWithError(("no pseudo-terminal: " + pty.LastError()).c_str());
            break;
        }
        setenv("ZT7_COM1", pty.SlavePath().c_str(), 1);
        CirclingFinger finger(run.Fps);
        std::vector<uint8_t> packet;
        uint8_t drain[256];
        run.Run(
            nullptr,
            [&] {
                // The port is open once the poll bytes come.
                while (!pty.WaitReadable(100)) {
                }
                const uint8_t sync = 0;
                pty.Write(&sync, 1);
            },
            [&](int k, auto stamp) {
                packet.clear();
                sim::EncodeRaw(finger.Scan(k), packet);
                stamp();
                pty.Write(packet.data(), static_cast<int>(packet.size()));
                while (pty.Read(drain, sizeof drain) > 0) {
                }
            });
    }
}

// USB: the frame's input reports handed to the HID backend the reader thread waits on.
void BM_UsbLatency(benchmark::State& state) {
    for (auto _ : state) {
        LatencyRun run(state, 9);
        TFakeHidBackend hid;
        const std::string node = "/dev/hidraw-bench";
        hid.AddDevice(node, TNX7_Bg_UsbHidA::DefaultVendorID, TNX7_Bg_UsbHidA::DefaultProductID);
        CirclingFinger finger(run.Fps);
        run.Run(
            &hid,
            [&] {
                while (hid.OpenCount(node) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            },
            [&](int k, auto stamp) {
                const std::vector<uint8_t>& frame = finger.Scan(k);
                const int n = static_cast<int>(frame.size());
                for (int at = 0; at < n; at += TNX7_Bg_UsbHidA::MaxPayload) {
                    const int len = std::min(TNX7_Bg_UsbHidA::MaxPayload, n - at);
                    const bool last = at + len == n;
                    std::vector<uint8_t> report(TNX7_Bg_UsbHidA::ReportSize, 0);
                    report[1] = static_cast<uint8_t>(0xC0 | (last ? 0x08 : 0) | len);
                    report[2] = static_cast<uint8_t>(at);
                    std::copy(frame.begin() + at, frame.begin() + at + len, report.begin() + 3);
                    if (last) stamp();
                    hid.QueueReport(node, report);
                }
            });
    }
}

void LatencyArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"fps", "panel"})
        ->Args({50, 0})
        ->Args({100, 0})
        ->Args({50, 1})
        ->Args({100, 1})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}
BENCHMARK(BM_SerialLatency)->Apply(LatencyArgs);
BENCHMARK(BM_UsbLatency)->Apply(LatencyArgs);

}  // namespace
