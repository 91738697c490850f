// Whether this user may use a device node, and if not, why: what the self-check reports for the
// serial port, the HID node and /dev/uinput. ProbeNode only looks; TrySerialOpen opens and closes.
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

// Opens a serial node as the link does (read-write, no controlling terminal, without waiting for
// a carrier) and closes it again. 0 when it opens as a terminal; else the errno: EIO for a port
// with no hardware behind it, ENOTTY for a node that is no terminal, EBUSY while another
// program holds it exclusively.
int TrySerialOpen(const std::string& path);

// Login name of this user ("$USER" when unknown).
std::string CurrentUserName();
