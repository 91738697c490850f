// The set of variables a master registered, published in an object of its own beside the group
// block ("Idx" + GrpName). The group block and the variable blocks carry no names, so without it a
// tool could only guess names and would leave a block behind for every wrong guess. The object is
// additive: every existing block keeps its layout, and a master that does not write it (an older
// build) leaves lookups to the IDs of the variable blocks.
//
// Layout: 16-byte header (magic "ZT7I", the generation of the master that wrote it, the length of
// the text, reserved), then the text: one line per distinct variable,
// "Section<TAB>Name<TAB>Type<TAB>Count<TAB>Saveable\n", Type as given to AddItem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TShareIndexEntry {
    std::string SecName;
    std::string VarName;
    std::string TypeName; // "Bool", "Int", "Float" or "Double"
    int Count = 1;
    bool Saveable = false;

    bool operator==(const TShareIndexEntry&) const = default;
};

class TShareIndex {
  public:
    static constexpr uint32_t Magic = 0x4937545A; // "ZT7I" little-endian
    static constexpr size_t HeaderSize = 16;

    // "Bool", "Int", "Float", "Double" for the type codes "Boo", "Int", "Flo", "Dou"; "" otherwise.
    static std::string TypeNameOf(const std::string& varType);

    // The text of the entries; entries whose names would break a line are left out.
    static std::string Encode(const std::vector<TShareIndexEntry>& entries);
    // The entries of a text; false when any line is malformed.
    static bool Decode(const std::string& text, std::vector<TShareIndexEntry>& entries);

    // Header fields at the start of the object.
    static void WriteHeader(uint8_t* at, uint32_t generation, uint32_t textLength);
    // False when the magic is wrong; otherwise the generation and the text length.
    static bool ReadHeader(const uint8_t* at, uint32_t& generation, uint32_t& textLength);
};
