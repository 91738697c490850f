#include "lookup.h"

#include <algorithm>

namespace {

std::string Lower(const std::string& s) {
    std::string l = s;
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return l;
}

bool SameText(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

// Edits (insert, delete, replace) between two texts, letter case ignored.
size_t Distance(const std::string& a0, const std::string& b0) {
    const std::string a = Lower(a0), b = Lower(b0);
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

std::string Describe(const TShareIndexEntry& e) {
    return e.SecName + " " + e.VarName + " " + e.TypeName +
           (e.Count > 1 ? " " + std::to_string(e.Count) : "");
}

} // namespace

std::string NormaliseTypeName(const std::string& text) {
    const std::string l = Lower(text);
    if (l == "bool" || l == "boo") return "Bool";
    if (l == "int") return "Int";
    if (l == "float" || l == "flo") return "Float";
    if (l == "double" || l == "dou") return "Double";
    return "";
}

const TShareIndexEntry* FindVariable(const std::vector<TShareIndexEntry>& entries,
                                     const TCtlRequest& request, std::string& error) {
    const std::string asked = request.Section + " " + request.Name;
    // Exact spelling first; then letter case ignored, when that names one variable.
    std::vector<const TShareIndexEntry*> named;
    for (const TShareIndexEntry& e : entries)
        if (e.SecName == request.Section && e.VarName == request.Name) named.push_back(&e);
    if (named.empty())
        for (const TShareIndexEntry& e : entries)
            if (SameText(e.SecName, request.Section) && SameText(e.VarName, request.Name))
                named.push_back(&e);
    if (named.empty()) {
        error = "ZT7_DRIVER has no variable " + asked;
        const TShareIndexEntry* best = nullptr;
        size_t bestDistance = 3; // a typo or two
        for (const TShareIndexEntry& e : entries) {
            const size_t d = Distance(e.SecName + " " + e.VarName, asked);
            if (d < bestDistance) {
                bestDistance = d;
                best = &e;
            }
        }
        if (best) error += "; did you mean " + best->SecName + " " + best->VarName + "?";
        error += " (zt7ctl list shows them all)";
        return nullptr;
    }
    std::vector<const TShareIndexEntry*> fit;
    for (const TShareIndexEntry* e : named)
        if ((request.Type.empty() || e->TypeName == request.Type) &&
            (request.Count == 0 || e->Count == request.Count))
            fit.push_back(e);
    if (fit.size() == 1) return fit.front();
    std::string there;
    for (const TShareIndexEntry* e : named)
        there += (there.empty() ? "" : ", ") + Describe(*e);
    if (fit.empty()) {
        std::string wanted = asked;
        if (!request.Type.empty()) wanted += " " + request.Type;
        if (request.Count != 0) wanted += " with " + std::to_string(request.Count) + " element(s)";
        error = "ZT7_DRIVER has no variable " + wanted + "; it has " + there;
    } else {
        error = asked + " is registered more than once (" + there + "): give the type and count";
    }
    return nullptr;
}

std::vector<TShareIndexEntry> EntriesOfSection(const std::vector<TShareIndexEntry>& entries,
                                               const std::string& section) {
    std::vector<TShareIndexEntry> out;
    for (const TShareIndexEntry& e : entries)
        if (section.empty() || SameText(e.SecName, section)) out.push_back(e);
    return out;
}
