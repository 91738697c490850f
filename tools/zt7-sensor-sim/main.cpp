// zt7-sensor-sim: a serial touch sensor on a pseudo-terminal, for running and testing the driver
// without hardware.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.h"
#include "sim.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int)
{
    gStop = 1;
}

struct TOptions {
    sim::TPanelConfig Panel;
    bool SplitGiven = false;
    int Baud = 19200;
    bool Sparse = false;
    int Groups = 8;
    int Zeros = 1;
    double Fps = 50;
    std::string Script = "demo";
    double Duration = 0;
    std::string Log;
    std::string Link;
    bool Offline = false;
    bool FreeRun = false;
    bool Quiet = false;
    float Touch = 30;
    float Press = 70;
    double LeadIn = 1.5;
    // Line faults for long runs: mode switches, garbage bursts, hang-ups (seconds between, 0 off).
    double SwitchEvery = 0;
    double GarbageEvery = 0;
    double HangupEvery = 0;
    double HangupFor = 1.0;
    std::string Events;
};

void Usage(std::FILE* to)
{
    std::fprintf(to,
        "usage: zt7-sensor-sim [options]\n"
        "\n"
        "Simulates a serial touch sensor on a pseudo-terminal and prints the terminal's path.\n"
        "Point the driver at it with ZT7_COM<n>=<path> and select COM<n>.\n"
        "\n"
        "Panel:\n"
        "  --x N            X wires, 5 to 122 (default 24)\n"
        "  --y M            Y wires, 5 to 122 (default 40; X + Y at most 127)\n"
        "  --split S        X wires scanned before the Y wires, 0 to X (default X/2); the rest of\n"
        "                   the X wires follow the Y wires in reverse order\n"
        "  --noise SIGMA    noise in counts, 0 to 255 (default 1.0)\n"
        "  --drift COUNTS   slow baseline wander in counts, 0 to 255 (default 6)\n"
        "  --seed N         random seed (default 1)\n"
        "  --levels LO:HI   untouched levels of the wires, spread over LO … HI counts (default\n"
        "                   30:250); sparse packets need them within about 30 of each other, as a\n"
        "                   sparse sensor keeps them: the host holds the wires a packet leaves out\n"
        "                   at its smallest value, and reads more than 56 below as wrapped round\n"
        "Touches:\n"
        "  --script NAME    tap | press | drag | hold | two | random | demo (default demo: all in turn)\n"
        "  --touch LEVEL    rise of a light touch in counts, 0 to 255 (default 30)\n"
        "  --press LEVEL    rise of a press in counts, 0 to 255 (default 70)\n"
        "  --lead-in S      the script starts S seconds after the host first polls, so the driver\n"
        "                   has learnt the untouched levels first (default 1.5; with --free-run\n"
        "                   the script starts at once)\n"
        "Line:\n"
        "  --baud B         1200 2400 4800 9600 19200 38400 (default 19200); output is paced to it\n"
        "  --sparse         send sparse packets (default raw); the first one after raw packets\n"
        "                   carries every wire\n"
        "  --groups G       groups per sparse packet, 2 to 31 (default 8)\n"
        "  --zeros Z        zero bytes after a raw packet: 1, or 3 to 64 (default 1)\n"
        "  --fps F          frames per second at most, 1 to 200 (default 50; the baud may allow\n"
        "                   fewer)\n"
        "  --free-run       send even when the host does not poll\n"
        "  --link PATH      also make a symbolic link PATH to the terminal (removed at exit)\n"
        "Line faults (each at random intervals around the seconds given; off by default):\n"
        "  --switch-every S switch between raw and sparse packets\n"
        "  --garbage-every S\n"
        "                   send a burst of 16 to 200 random bytes (zeros included) between packets\n"
        "  --hangup-every S close the terminal as an unplugged adapter does and make a new one\n"
        "                   --hangup-for seconds later (default 1), --link following it\n"
        "  --hangup-for S   how long the terminal stays away\n"
        "Run:\n"
        "  --duration S     stop after S seconds (default: until interrupted)\n"
        "  --log FILE       record every frame sent as a ZT7.LOG recording (full frames, also in\n"
        "                   sparse mode)\n"
        "  --offline        no terminal: write --duration seconds of frames to --log at once\n"
        "  --events FILE    write one line per event with the wall-clock time in ms since 1970:\n"
        "                   down, up (fingers on or off the panel), raw, sparse, garbage N,\n"
        "                   hangup, reopen PATH\n"
        "  --quiet          print only the terminal's path\n"
        "  -h, --help       this text\n"
        "  -V, --version    show the version\n"
        "\n"
        "Every option with a value takes it as --opt VALUE or --opt=VALUE.\n"
        "Exit status: 0 done, 1 the terminal or the recording cannot be made, 2 bad command line.\n");
}

// Events for long runs, one line each, stamped with the wall clock so that other programs' logs
// can be lined up with them.
class TEventLog {
public:
    ~TEventLog()
    {
        if (FFile)
            std::fclose(FFile);
    }
    bool Open(const std::string& path)
    {
        FFile = std::fopen(path.c_str(), "w");
        if (FFile)
            std::setvbuf(FFile, nullptr, _IOLBF, 0);
        return FFile != nullptr;
    }
    void Put(const std::string& what)
    {
        if (!FFile)
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
        std::fprintf(FFile, "%lld %s\n", static_cast<long long>(ms), what.c_str());
    }

private:
    std::FILE* FFile = nullptr;
};

bool ParseArgs(int argc, char** argv, TOptions& o)
{
    float touch = 30, press = 70;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string inlineValue;
        bool hasInline = false;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            inlineValue = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasInline = true;
        }
        auto value = [&](const char* what) -> const char* {
            if (hasInline)
                return inlineValue.c_str();
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zt7-sensor-sim: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        const bool takesValue = a == "--x" || a == "--y" || a == "--split" || a == "--noise" || a == "--drift"
                                || a == "--seed" || a == "--script" || a == "--touch" || a == "--press"
                                || a == "--baud" || a == "--groups" || a == "--zeros" || a == "--fps"
                                || a == "--link" || a == "--duration" || a == "--log" || a == "--lead-in"
                                || a == "--switch-every" || a == "--garbage-every" || a == "--hangup-every"
                                || a == "--hangup-for" || a == "--events" || a == "--levels";
        if (hasInline && !takesValue) {
            std::fprintf(stderr, "zt7-sensor-sim: %s takes no value (see --help)\n", a.c_str());
            return false;
        }
        // A number within lo … hi, or a message and false.
        auto number = [&](const char* v, double lo, double hi, bool whole, double& out) {
            char* end = nullptr;
            errno = 0;
            out = std::strtod(v, &end);
            const bool ok = *v && end && *end == 0 && errno == 0 && std::isfinite(out) && out >= lo &&
                            out <= hi && (!whole || out == std::floor(out));
            if (!ok) {
                std::fprintf(stderr, "zt7-sensor-sim: %s needs %s from %g to %g, not '%s' (see --help)\n",
                             a.c_str(), whole ? "a whole number" : "a number", lo, hi, v);
            }
            return ok;
        };
        double n = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            std::exit(0);
        } else if (a == "--version" || a == "-V") {
            std::puts("zt7-sensor-sim " ZT7_VERSION_TEXT);
            std::exit(0);
        } else if (a == "--sparse") {
            o.Sparse = true;
        } else if (a == "--offline") {
            o.Offline = true;
        } else if (a == "--free-run") {
            o.FreeRun = true;
        } else if (a == "--quiet") {
            o.Quiet = true;
        } else if (takesValue) {
            if (!(v = value(a.c_str())))
                return false;
            if (a == "--script") {
                o.Script = v;
            } else if (a == "--link") {
                o.Link = v;
            } else if (a == "--log") {
                o.Log = v;
            } else if (a == "--x" || a == "--y") {
                if (!number(v, 5, 122, true, n)) return false;
                (a == "--x" ? o.Panel.XWires : o.Panel.YWires) = static_cast<int>(n);
            } else if (a == "--split") {
                if (!number(v, 0, 122, true, n)) return false;
                o.Panel.Split0 = static_cast<int>(n);
                o.SplitGiven = true;
            } else if (a == "--noise" || a == "--drift") {
                if (!number(v, 0, 255, false, n)) return false;
                (a == "--noise" ? o.Panel.Noise : o.Panel.DriftCounts) = static_cast<float>(n);
            } else if (a == "--seed") {
                if (!number(v, 0, 4294967295.0, true, n)) return false;
                o.Panel.Seed = static_cast<uint32_t>(n);
            } else if (a == "--touch" || a == "--press") {
                if (!number(v, 0, 255, false, n)) return false;
                (a == "--touch" ? touch : press) = static_cast<float>(n);
            } else if (a == "--baud") {
                if (!number(v, 1200, 38400, true, n)) return false;
                o.Baud = static_cast<int>(n);
            } else if (a == "--groups") {
                if (!number(v, 2, 31, true, n)) return false;
                o.Groups = static_cast<int>(n);
            } else if (a == "--zeros") {
                if (!number(v, 1, 64, true, n)) return false;
                o.Zeros = static_cast<int>(n);
            } else if (a == "--fps") {
                if (!number(v, 1, 200, false, n)) return false;
                o.Fps = n;
            } else if (a == "--duration") {
                if (!number(v, 0, 1e6, false, n)) return false;
                o.Duration = n;
            } else if (a == "--lead-in") {
                if (!number(v, 0, 3600, false, n)) return false;
                o.LeadIn = n;
            } else if (a == "--switch-every" || a == "--garbage-every" || a == "--hangup-every") {
                if (!number(v, 0, 1e6, false, n)) return false;
                (a == "--switch-every"    ? o.SwitchEvery
                 : a == "--garbage-every" ? o.GarbageEvery
                                          : o.HangupEvery) = n;
            } else if (a == "--hangup-for") {
                if (!number(v, 0.05, 3600, false, n)) return false;
                o.HangupFor = n;
            } else if (a == "--events") {
                o.Events = v;
            } else if (a == "--levels") {
                char* rest = nullptr;
                const double lo = std::strtod(v, &rest);
                const double hi = rest && *rest == ':' ? std::strtod(rest + 1, &rest) : -1;
                if (!rest || *rest != '\0' || !(lo >= 1 && lo <= hi && hi <= 255)) {  // NaN fails too
                    std::fprintf(stderr, "zt7-sensor-sim: --levels takes LO:HI with 1 <= LO <= HI <= 255\n");
                    return false;
                }
                o.Panel.LevelLow = static_cast<float>(lo);
                o.Panel.LevelHigh = static_cast<float>(hi);
            }
        } else {
            std::fprintf(stderr, "zt7-sensor-sim: unknown option %s (see --help)\n", a.c_str());
            return false;
        }
    }
    static const int bauds[] = {1200, 2400, 4800, 9600, 19200, 38400};
    if (std::find(std::begin(bauds), std::end(bauds), o.Baud) == std::end(bauds)) {
        std::fprintf(stderr, "zt7-sensor-sim: baud %d not one of 1200 … 38400\n", o.Baud);
        return false;
    }
    if (!sim::TScript::Known(o.Script)) {
        std::fprintf(stderr, "zt7-sensor-sim: unknown script %s\n", o.Script.c_str());
        return false;
    }
    if (o.Panel.XWires < 5 || o.Panel.YWires < 5 || o.Panel.XWires + o.Panel.YWires > 127) {
        std::fprintf(stderr, "zt7-sensor-sim: need at least 5 wires per axis and at most 127 in all\n");
        return false;
    }
    if (o.Zeros < 1 || o.Zeros == 2) {
        std::fprintf(stderr, "zt7-sensor-sim: --zeros must be 1 or at least 3 (2 marks a sparse packet)\n");
        return false;
    }
    if (o.HangupEvery > 0 && o.Link.empty()) {
        std::fprintf(stderr, "zt7-sensor-sim: --hangup-every needs --link: the host finds the new terminal through it\n");
        return false;
    }
    if (o.Offline && (o.Log.empty() || o.Duration <= 0)) {
        std::fprintf(stderr, "zt7-sensor-sim: --offline needs --log and --duration\n");
        return false;
    }
    if (o.SplitGiven && o.Panel.Split0 > o.Panel.XWires) {
        std::fprintf(stderr, "zt7-sensor-sim: --split %d is more than the %d X wires\n", o.Panel.Split0,
                     o.Panel.XWires);
        return false;
    }
    if (!o.SplitGiven)
        o.Panel.Split0 = o.Panel.XWires / 2;
    o.Touch = touch;
    o.Press = press;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    TOptions o;
    if (!ParseArgs(argc, argv, o))
        return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    sim::TPanel panel(o.Panel);
    sim::TScript script(o.Script, o.Panel.Seed + 1, o.Touch, o.Press);
    sim::TLogWriter log;
    if (!o.Log.empty() && !log.Open(o.Log)) {
        std::fprintf(stderr, "zt7-sensor-sim: cannot write %s: %s\n", o.Log.c_str(), std::strerror(errno));
        return 1;
    }
    const int xCount = panel.Config.XWires, yCount = panel.Config.YWires;
    std::vector<uint8_t> frame, packet;

    if (o.Offline) {
        const uint32_t step = static_cast<uint32_t>(1000.0 / o.Fps);
        const uint32_t end = static_cast<uint32_t>(o.Duration * 1000);
        uint32_t frames = 0;
        for (uint32_t t = 0; t < end; t += std::max<uint32_t>(step, 1)) {
            panel.Scan(t, script.At(t), frame);
            log.Write(t, frame);
            std::string e = script.TakeEvent();
            if (!o.Quiet && !e.empty())
                std::printf("t=%7.2f s  %s\n", t / 1000.0, e.c_str());
            ++frames;
        }
        if (!o.Quiet)
            std::printf("wrote %u frames of %d bytes to %s\n", frames, panel.Length(), o.Log.c_str());
        return 0;
    }

    TEventLog events;
    if (!o.Events.empty() && !events.Open(o.Events)) {
        std::fprintf(stderr, "zt7-sensor-sim: cannot write %s: %s\n", o.Events.c_str(), std::strerror(errno));
        return 1;
    }
    PtyMaster pty;
    if (!pty.Create()) {
        std::fprintf(stderr, "zt7-sensor-sim: %s\n", pty.LastError().c_str());
        return 1;
    }
    if (!o.Link.empty() && !pty.MakeLink(o.Link)) {
        std::fprintf(stderr, "zt7-sensor-sim: %s\n", pty.LastError().c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", pty.SlavePath().c_str());
    if (!o.Quiet) {
        std::printf("panel %d X + %d Y wires, frame of %d bytes: X 0..%d, Y 0..%d, X %d..%d reversed\n", xCount,
                    yCount, panel.Length(), panel.Config.Split0 - 1, yCount - 1, xCount - 1, panel.Config.Split0);
        std::printf("%s packets at %d baud, up to %.0f frames/s, script %s%s%s\n", o.Sparse ? "sparse" : "raw", o.Baud,
                    o.Fps, o.Script.c_str(), o.FreeRun ? ", free-running" : ", sending while polled",
                    o.Log.empty() ? "" : (", recording to " + o.Log).c_str());
        if (!o.Link.empty())
            std::printf("link %s -> %s\n", o.Link.c_str(), pty.SlavePath().c_str());
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto msSince = [&](Clock::time_point t0) {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    };
    const double bytesPerMs = o.Baud / 10.0 / 1000.0;  // 8N1: ten bit times a byte
    const uint32_t framePeriod = static_cast<uint32_t>(1000.0 / o.Fps);
    double credit = 0;
    uint32_t lastMs = 0, nextFrameMs = 0, lastPollMs = 0, lastReport = 0;
    bool polled = false, attached = false;
    // Script time runs from this moment: the first poll plus the lead-in (free-running: at once).
    int64_t scriptOrigin = o.FreeRun ? 0 : -1;
    auto fingersAt = [&](uint32_t now) -> std::vector<sim::TFinger> {
        if (scriptOrigin < 0 || now < scriptOrigin)
            return {};
        return script.At(now - static_cast<uint32_t>(scriptOrigin));
    };
    size_t sent = 0;
    uint64_t frames = 0, polls = 0, bytes = 0;
    uint32_t counter = 0;
    uint8_t in[256];

    // Line faults, each after a random spell around its interval.
    std::mt19937 faultRng(o.Panel.Seed + 2);
    auto around = [&](double seconds) {
        std::uniform_real_distribution<double> spread(0.5, 1.5);
        return static_cast<uint32_t>(seconds * 1000.0 * spread(faultRng));
    };
    constexpr uint32_t never = UINT32_MAX;
    bool sparse = o.Sparse;
    bool wholeNext = sparse;  // the first sparse packet after raw ones carries every wire
    uint32_t nextSwitch = o.SwitchEvery > 0 ? around(o.SwitchEvery) : never;
    uint32_t nextGarbage = o.GarbageEvery > 0 ? around(o.GarbageEvery) : never;
    uint32_t nextHangup = o.HangupEvery > 0 ? around(o.HangupEvery) : never;
    uint32_t reopenAt = never;
    bool down = false;
    events.Put(sparse ? "sparse" : "raw");

    while (!gStop) {
        const uint32_t now = msSince(start);
        if (o.Duration > 0 && now >= o.Duration * 1000)
            break;
        credit = std::min(credit + (now - lastMs) * bytesPerMs, 64.0);
        lastMs = now;

        // A hang-up: the terminal goes away as an unplugged adapter does, and a new one comes.
        if (now >= nextHangup) {
            pty.Close();
            attached = false;
            sent = packet.size();
            nextHangup = never;
            reopenAt = now + static_cast<uint32_t>(o.HangupFor * 1000.0);
            events.Put("hangup");
            if (!o.Quiet)
                std::printf("t=%7.2f s  hang-up: the terminal is gone\n", now / 1000.0);
        }
        if (now >= reopenAt) {
            if (!pty.Create() || !pty.MakeLink(o.Link)) {
                std::fprintf(stderr, "zt7-sensor-sim: %s\n", pty.LastError().c_str());
                return 1;
            }
            reopenAt = never;
            nextHangup = now + around(o.HangupEvery);
            events.Put("reopen " + pty.SlavePath());
            if (!o.Quiet)
                std::printf("t=%7.2f s  a new terminal %s\n", now / 1000.0, pty.SlavePath().c_str());
        }

        // The host's poll bytes; EIO means nobody has the terminal open.
        int n = pty.IsOpen() ? pty.Read(in, sizeof in) : 0;
        if (n > 0) {
            polls += static_cast<uint64_t>(n);
            lastPollMs = now;
            if (!attached && scriptOrigin < 0) {
                scriptOrigin = now + static_cast<int64_t>(o.LeadIn * 1000);
                if (!o.Quiet)
                    std::printf("t=%7.2f s  host attached; the script starts in %.1f s, once the driver has "
                                "learnt the untouched levels\n",
                                now / 1000.0, o.LeadIn);
            } else if (!attached && !o.Quiet) {
                std::printf("t=%7.2f s  host attached\n", now / 1000.0);
            }
            attached = true;
        } else if (n < 0 && attached) {
            if (!o.Quiet)
                std::printf("t=%7.2f s  host closed the port\n", now / 1000.0);
            attached = false;
        }
        polled = o.FreeRun || (attached && now - lastPollMs < 250);

        // The script runs on whether anybody listens or not.
        const std::vector<sim::TFinger> fingers = fingersAt(now);
        bool anyDown = false;
        for (const sim::TFinger& f : fingers)
            anyDown = anyDown || (f.Down && f.Strength > 0);
        if (anyDown != down) {
            down = anyDown;
            events.Put(down ? "down" : "up");
        }

        if (sent >= packet.size() && now >= nextSwitch) {
            sparse = !sparse;
            wholeNext = sparse;
            nextSwitch = now + around(o.SwitchEvery);
            events.Put(sparse ? "sparse" : "raw");
        }
        if (sent >= packet.size() && polled && now >= nextGarbage) {
            std::uniform_int_distribution<int> length(16, 200), value(0, 255);
            packet.assign(static_cast<size_t>(length(faultRng)), 0);
            for (uint8_t& b : packet)
                b = static_cast<uint8_t>(value(faultRng));
            sent = 0;
            nextGarbage = now + around(o.GarbageEvery);
            events.Put("garbage " + std::to_string(packet.size()));
        } else if (sent >= packet.size() && polled && now >= nextFrameMs) {
            panel.Scan(now, fingers, frame);
            packet.clear();
            if (sparse && wholeNext) {
                sim::EncodeSparseWhole(frame, xCount, yCount, packet);
                wholeNext = false;
            } else if (sparse) {
                sim::EncodeSparse(frame, xCount, yCount, panel.Rise(), o.Groups, counter++, packet);
            } else {
                sim::EncodeRaw(frame, packet);
                packet.insert(packet.end(), static_cast<size_t>(o.Zeros - 1), 0);
            }
            sent = 0;
            log.Write(now, frame);
            ++frames;
            nextFrameMs = std::max(nextFrameMs + framePeriod, now);
        }
        std::string e = script.TakeEvent();
        if (!o.Quiet && !e.empty())
            std::printf("t=%7.2f s  %s\n", now / 1000.0, e.c_str());

        if (sent < packet.size() && credit >= 1.0) {
            int want = static_cast<int>(std::min<double>(credit, static_cast<double>(packet.size() - sent)));
            int w = pty.Write(packet.data() + sent, want);
            if (w > 0) {
                sent += static_cast<size_t>(w);
                bytes += static_cast<uint64_t>(w);
                credit -= w;
            } else if (w < 0) {
                sent = packet.size();  // nobody to hear it
            }
        }
        if (!o.Quiet && now - lastReport >= 5000) {
            lastReport = now;
            std::printf("t=%7.2f s  frames %llu, bytes %llu, polls %llu\n", now / 1000.0,
                        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes),
                        static_cast<unsigned long long>(polls));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!o.Quiet)
        std::printf("done after %.2f s: frames %llu, bytes %llu, polls %llu\n", msSince(start) / 1000.0,
                    static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes),
                    static_cast<unsigned long long>(polls));
    log.Close();
    pty.Close();
    return 0;
}
