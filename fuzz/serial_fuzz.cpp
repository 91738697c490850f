// Any bytes on the serial line, raw and sparse packets alike. The first byte chooses how the
// stream is cut into reads; the assembler must hand on only packets of 1 to 128 bytes, and must
// hand on the same packets however the stream was cut.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/link/serialsensora.h"
#include "fuzzenv.h"
#include "platform/manualloop.h"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

Packets Assemble(const uint8_t* data, size_t size, uint8_t cut) {
    ManualLoop loop;
    MainLoop::SetCurrent(&loop);
    Packets out;
    {
        TNX7_SerialSensorA serial(&loop);
        serial.OnScanPacket = [&](void*, int n, const uint8_t* d) {
            if (n < 1 || n > TNX7_SerialSensorA::PacketSize || !d) std::abort();
            out.emplace_back(d, d + n);
        };
        // Reads of 1 to 256 bytes in a pattern the cut byte sets (0: the whole stream at once).
        size_t pos = 0, k = 0;
        while (pos < size) {
            size_t n = cut ? 1 + ((cut * (k + 1) * 7) % 256) : size;
            if (n > size - pos) n = size - pos;
            serial.DoReceive(data + pos, static_cast<int>(n));
            if (serial.GetLost() < 0 || serial.GetLost() > TNX7_SerialSensorA::MaxLost)
                std::abort();
            pos += n;
            ++k;
        }
        serial.OnScanPacket = nullptr;
    }
    MainLoop::SetCurrent(nullptr);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t cut = data[0];
    const Packets whole = Assemble(data + 1, size - 1, 0);
    if (cut != 0 && Assemble(data + 1, size - 1, cut) != whole) std::abort();
    return 0;
}
