// What the driver adds between a scan's bytes reaching the serial port and the mouse action they
// cause, and the driver's share of a core while it follows a finger, at 50 and 100 scans per
// second, with and without a panel attached.
//
// A simulated sensor thread writes raw packets into a pseudo-terminal that the driver's form
// reads as COM1, on the real main loop. A packet is complete when the next one begins, so each
// write completes the packet before it; the latency of a mouse move is taken from the write that
// completed the scan it came from to the sink's call. The damped filter's designed one-frame
// delay is not part of it: the move a scan brings is the one the filter gives out for it.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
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

// Arguments: scans per second, panel attached (0/1).
void BM_SerialLatency(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const bool panel = state.range(1) != 0;
    const int frames = 1200;
    const std::string ns = "zt7lat-" + std::to_string(getpid());
    setenv("ZT7_SHM_NAMESPACE", ns.c_str(), 1);
    setenv("ZT7_NO_PRIORITY", "1", 1);
    const fs::path dir = fs::temp_directory_path() / ns;
    fs::create_directories(dir);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    {
        std::ofstream ini(dir / "ZT7.INI", std::ios::binary);
        ini << "[Output]\r\nEnabledBoo1=1\r\nPressTypeInt1=4\r\n\r\n[Comm]\r\nPortInt1=1\r\n"
               "ReqOpenBoo1=1\r\n\r\n[Split]\r\nSplit0Int1=12\r\nSplit1Int1=40\r\nFlip0Int1=0\r\n"
               "Flip1Int1=0\r\nFlip2Int1=1\r\n";
    }
    // A finger that circles without lifting: every scan brings a move.
    sim::TPanel sensor{sim::TPanelConfig{}};
    auto scan = [&](int k, std::vector<uint8_t>& out) {
        const float a = 6.2831853f * static_cast<float>(k) / 400.0f;
        sim::TFinger f;
        f.Down = true;
        f.X = 0.5f + 0.3f * std::cos(a);
        f.Y = 0.5f + 0.3f * std::sin(a);
        f.Strength = 90.0f;
        std::vector<uint8_t> frame;
        sensor.Scan(static_cast<uint32_t>(k * 1000 / fps), {f}, frame);
        out.clear();
        sim::EncodeRaw(frame, out);
    };

    for (auto _ : state) {
        pid_t slave = panel ? StartSlave() : -1;
        PtyMaster pty;
        if (!pty.Create() || !pty.HoldSlave(true)) {
            state.SkipWithError(("no pseudo-terminal: " + pty.LastError()).c_str());
            break;
        }
        setenv("ZT7_COM1", pty.SlavePath().c_str(), 1);
        NativeLoop loop;
        MainLoop::SetCurrent(&loop);
        TShareManBase::SetDeactivatePause(0);
        const TNX7_ProcessForm* formView = nullptr;
        TimedSink sink(formView);
        std::vector<int64_t> written(frames + 1, 0);
        std::atomic<double> cpuSeconds{0}, wallSeconds{0};
        {
            TProcessFormConfig c;
            c.Directory = dir.string();
            c.Loop = &loop;
            c.StartUsbThread = false;
            c.ShutDownWaitMs = 0;
            auto form = std::make_unique<TNX7_ProcessForm>(c);
            form->SetMouseSink(&sink);
            formView = form.get();
            clockid_t mainCpu;
            pthread_getcpuclockid(pthread_self(), &mainCpu);
            std::thread sensorThread([&] {
                auto cpuNow = [&] {
                    timespec ts{};
                    clock_gettime(mainCpu, &ts);
                    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
                };
                uint8_t drain[256];
                // The driver has opened the port once its poll bytes come; a slave needs a
                // second to be seen by the master.
                while (!pty.WaitReadable(100)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(panel ? 2500 : 500));
                while (pty.Read(drain, sizeof drain) > 0) {
                }
                const uint8_t sync = 0;
                pty.Write(&sync, 1);
                std::vector<uint8_t> packet;
                const auto period = std::chrono::nanoseconds(1000000000LL / fps);
                const auto start = Clock::now();
                const double cpu0 = cpuNow();
                for (int k = 0; k <= frames; ++k) {
                    scan(k, packet);
                    std::this_thread::sleep_until(start + k * period);
                    written[static_cast<size_t>(k)] = NowNs();
                    pty.Write(packet.data(), static_cast<int>(packet.size()));
                    while (pty.Read(drain, sizeof drain) > 0) {
                    }
                }
                std::this_thread::sleep_for(period);
                cpuSeconds = cpuNow() - cpu0;
                wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                loop.Quit();
            });
            loop.Run();
            sensorThread.join();
            formView = nullptr;
            TShareManBase::GetShareManBase()->SetActive(false);
        }
        MainLoop::SetCurrent(nullptr);
        if (slave > 0) {
            kill(slave, SIGKILL);
            waitpid(slave, nullptr, 0);
        }

        // The scan count runs behind the writes by a fixed number of packets (the first ones
        // the comms selector refuses, and the one whose start completes a packet); the first
        // move fixes it: the latest write at or before that move.
        if (sink.Moves.empty()) {
            state.SkipWithError("no mouse moves came out");
            break;
        }
        const auto& first = sink.Moves.front();
        int64_t offset = -1;
        for (int k = 0; k <= frames; ++k)
            if (written[static_cast<size_t>(k)] <= first.At) offset = k - static_cast<int64_t>(first.Frame);
        std::vector<double> us;
        for (const auto& m : sink.Moves) {
            const int64_t k = static_cast<int64_t>(m.Frame) + offset;
            if (k < 0 || k > frames) continue;
            us.push_back(static_cast<double>(m.At - written[static_cast<size_t>(k)]) / 1000.0);
        }
        state.counters["moves"] = static_cast<double>(us.size());
        state.counters["p50_us"] = Percentile(us, 0.50);
        state.counters["p90_us"] = Percentile(us, 0.90);
        state.counters["p99_us"] = Percentile(us, 0.99);
        state.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
        state.counters["cpu_percent_of_a_core"] = 100.0 * cpuSeconds / wallSeconds;
        state.SetIterationTime(wallSeconds);
    }
    RemoveNamespace();
    fs::remove_all(dir);
}
BENCHMARK(BM_SerialLatency)
    ->ArgNames({"fps", "panel"})
    ->Args({50, 0})
    ->Args({100, 0})
    ->Args({50, 1})
    ->Args({100, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
