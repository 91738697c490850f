// Finds what the user named among the variables the driver published: section and name in any
// letter case, the type and the element count taken from the driver when left out. Nothing here
// touches shared memory, so a wrong name costs nothing.
#pragma once

#include <string>
#include <vector>

#include "share/shareindex.h"

struct TCtlRequest {
    std::string Section;
    std::string Name;
    std::string Type; // "Bool", "Int", "Float", "Double", or "" for the driver's
    int Count = 0;    // 0 for the driver's
};

// "Bool", "Int", "Float", "Double" for those names in any letter case or the three-letter codes;
// "" for anything else.
std::string NormaliseTypeName(const std::string& text);

// The entry the request names; null with `error` saying what is wrong and what is there instead.
const TShareIndexEntry* FindVariable(const std::vector<TShareIndexEntry>& entries,
                                     const TCtlRequest& request, std::string& error);

// The entries of one section (any letter case); every entry for "".
std::vector<TShareIndexEntry> EntriesOfSection(const std::vector<TShareIndexEntry>& entries,
                                               const std::string& section);
