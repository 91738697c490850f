// zt7-replay-expect: makes the long session of the replay-equality test and writes what the
// build it belongs to does with it. tests/app/replay/make.sh runs it; see the README there.
//
//   zt7-replay-expect restarts IN OUT MS...
//       copies the recording IN to OUT, adding a length-0 record (the mark a link restart leaves
//       in a recording) 10 ms after the first frame at or after each MS
//   zt7-replay-expect expect RECORDING SETTINGS DIR NOTE
//       plays RECORDING with SETTINGS and writes DIR/stages.txt and DIR/actions.txt; NOTE (the
//       build's commit, say) goes into their heads
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "replaysession.h"
#include "testenv.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zt7-replay-expect restarts IN OUT MS...\n"
                         "       zt7-replay-expect expect RECORDING SETTINGS DIR NOTE\n");
    return 2;
}

int AddRestarts(const std::string& in, const std::string& out, std::vector<uint32_t> at) {
    std::ifstream src(in, std::ios::binary);
    std::ofstream dst(out, std::ios::binary | std::ios::trunc);
    if (!src || !dst) {
        std::fprintf(stderr, "zt7-replay-expect: cannot read %s or write %s: %s\n", in.c_str(),
                     out.c_str(), std::strerror(errno));
        return 1;
    }
    size_t next = 0;
    uint8_t head[5];
    std::vector<char> body;
    while (src.read(reinterpret_cast<char*>(head), sizeof head)) {
        const uint32_t t = head[0] | head[1] << 8 | head[2] << 16 | uint32_t{head[3]} << 24;
        body.resize(head[4]);
        if (!src.read(body.data(), static_cast<std::streamsize>(body.size()))) break;
        dst.write(reinterpret_cast<const char*>(head), sizeof head);
        dst.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (next < at.size() && t >= at[next]) {
            const uint32_t r = t + 10;
            const uint8_t mark[5] = {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8),
                                     static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 24),
                                     0};
            dst.write(reinterpret_cast<const char*>(mark), sizeof mark);
            ++next;
        }
    }
    if (next < at.size()) {
        std::fprintf(stderr, "zt7-replay-expect: %s ends before %u ms\n", in.c_str(), at[next]);
        return 1;
    }
    return dst.good() ? 0 : 1;
}

bool Write(const std::string& path, const std::string& head, const std::vector<std::string>& rows) {
    std::ofstream f(path, std::ios::trunc);
    f << head;
    for (const std::string& r : rows)
        f << r << '\n';
    f.close();
    if (!f) std::fprintf(stderr, "zt7-replay-expect: cannot write %s\n", path.c_str());
    return bool(f);
}

int Expect(const std::string& recording, const std::string& settings, const std::string& dir,
           const std::string& note) {
    setenv("ZT7_NO_PRIORITY", "1", 1);
    TestShmNamespace ns;
    const TReplayOutcome r = ReplaySession(recording, settings);
    for (const std::string& f : r.Faults)
        std::fprintf(stderr, "zt7-replay-expect: %s\n", f.c_str());
    if (!r.Faults.empty()) return 1;
    const std::string made =
        "# Written by tests/app/replay/make.sh (zt7-replay-expect) with " + note + ".\n";
    const bool ok =
        Write(dir + "/stages.txt",
              made + "# Every " + std::to_string(kReplayCheckpointFrames) +
                  " frames and at the end, per stage: frames so far, stage, its outputs so far,\n"
                  "# 64-bit FNV-1a digest of all of them (lengths and the bits of every value).\n",
              r.Stages) &&
        Write(dir + "/actions.txt",
              made + "# Frame, then a mouse action (flags in hex, dx, dy) or a reset (a Reset "
                     "command or an automatic one).\n",
              r.Actions);
    std::printf("%zu stage rows, %zu actions\n", r.Stages.size(), r.Actions.size());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "restarts") == 0) {
        std::vector<uint32_t> at;
        for (int i = 4; i < argc; ++i)
            at.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
        return AddRestarts(argv[2], argv[3], at);
    }
    if (argc == 6 && std::strcmp(argv[1], "expect") == 0)
        return Expect(argv[2], argv[3], argv[4], argv[5]);
    return Usage();
}
