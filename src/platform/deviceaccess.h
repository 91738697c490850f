// Whether this user may use a device node, and if not, why: what the self-check reports for the
// serial port, the HID node and /dev/uinput. Looks only: nothing is opened.
#pragma once

#include <string>

struct TNodeAccess {
    std::string Path;
    bool Exists = false;
    bool CharDevice = false;
    bool ReadWrite = false;     // this process may open it for reading and writing
    int Error = 0;              // errno of the failed look (ENOENT, EACCES…)
    std::string Group;          // group owning the node ("dialout"), empty when unknown
    bool GroupWritable = false; // the group may read and write it
    bool InGroup = false;       // this process has the group now
    bool ListedInGroup = false; // the user is a member in the group database (may need a new login)
};

TNodeAccess ProbeNode(const std::string& path);

// Login name of this user ("$USER" when unknown).
std::string CurrentUserName();
