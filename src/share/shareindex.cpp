#include "share/shareindex.h"

namespace {

bool Plain(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c == '\t' || c == '\n' || c == '\r') return false;
    return true;
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}

} // namespace

std::string TShareIndex::TypeNameOf(const std::string& varType) {
    if (varType == "Boo") return "Bool";
    if (varType == "Int") return "Int";
    if (varType == "Flo") return "Float";
    if (varType == "Dou") return "Double";
    return "";
}

std::string TShareIndex::Encode(const std::vector<TShareIndexEntry>& entries) {
    std::string out;
    for (const TShareIndexEntry& e : entries) {
        if (!Plain(e.SecName) || !Plain(e.VarName) || !Plain(e.TypeName)) continue;
        out += e.SecName + '\t' + e.VarName + '\t' + e.TypeName + '\t' + std::to_string(e.Count) +
               '\t' + (e.Saveable ? "1" : "0") + '\n';
    }
    return out;
}

bool TShareIndex::Decode(const std::string& text, std::vector<TShareIndexEntry>& entries) {
    entries.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        std::vector<std::string> f;
        size_t from = at;
        for (;;) {
            const size_t tab = text.find('\t', from);
            if (tab == std::string::npos || tab > end) {
                f.push_back(text.substr(from, end - from));
                break;
            }
            f.push_back(text.substr(from, tab - from));
            from = tab + 1;
        }
        at = end + 1;
        if (f.size() != 5 || f[0].empty() || f[1].empty() ||
            (f[2] != "Bool" && f[2] != "Int" && f[2] != "Float" && f[2] != "Double"))
            return false;
        TShareIndexEntry e{f[0], f[1], f[2], 0, f[4] == "1"};
        for (char c : f[3]) {
            if (c < '0' || c > '9' || e.Count > 128) return false;
            e.Count = e.Count * 10 + (c - '0');
        }
        if (e.Count < 1 || e.Count > 128) return false;
        entries.push_back(e);
    }
    return true;
}

void TShareIndex::WriteHeader(uint8_t* at, uint32_t generation, uint32_t textLength) {
    Put32(at, Magic);
    Put32(at + 4, generation);
    Put32(at + 8, textLength);
    Put32(at + 12, 0);
}

bool TShareIndex::ReadHeader(const uint8_t* at, uint32_t& generation, uint32_t& textLength) {
    if (Get32(at) != Magic) return false;
    generation = Get32(at + 4);
    textLength = Get32(at + 8);
    return true;
}
