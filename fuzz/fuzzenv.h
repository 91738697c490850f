// What every fuzz target shares: a namespace of shared variables and a scratch folder private to
// this fuzzing process, both removed when it ends, and a reader that takes its numbers from the
// input and runs dry as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzenv {

// Sets ZT7_SHM_NAMESPACE to one of this process's own (once) and returns the scratch folder.
const std::string& Setup();
// The folder joined with a file name.
std::string File(const std::string& name);
// Removes every file in the scratch folder.
void ClearFolder();
// Removes every shared-memory object of this process's namespace (mappings stay valid).
void ClearShm();

class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    bool Empty() const { return FPos >= FSize; }
    size_t Left() const { return FSize - FPos; }
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    template <class T> T Raw() {
        T v{};
        uint8_t b[sizeof(T)] = {};
        for (auto& x : b)
            x = Byte();
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    // Up to n bytes; fewer when the input runs out.
    size_t Bytes(uint8_t* out, size_t n) {
        size_t k = n < Left() ? n : Left();
        if (k) std::memcpy(out, FData + FPos, k);
        FPos += k;
        return k;
    }

  private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

} // namespace fuzzenv
