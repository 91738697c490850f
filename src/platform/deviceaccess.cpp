#include "platform/deviceaccess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

std::string CurrentUserName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return "$USER";
}

TNodeAccess ProbeNode(const std::string& path) {
    TNodeAccess a;
    a.Path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        a.Error = errno;
        return a;
    }
    a.Exists = true;
    a.CharDevice = S_ISCHR(st.st_mode);
    if (::access(path.c_str(), R_OK | W_OK) == 0)
        a.ReadWrite = true;
    else
        a.Error = errno;
    a.GroupWritable = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (const group* gr = ::getgrgid(st.st_gid); gr && gr->gr_name) {
        a.Group = gr->gr_name;
        const std::string user = CurrentUserName();
        for (char** m = gr->gr_mem; m && *m; ++m)
            if (user == *m) a.ListedInGroup = true;
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_gid == st.st_gid)
            a.ListedInGroup = true;
    }
    a.InGroup = ::getegid() == st.st_gid;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        if (::getgroups(n, groups.data()) == n)
            for (gid_t g : groups)
                if (g == st.st_gid) a.InGroup = true;
    }
    return a;
}

int TrySerialOpen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    termios tio{};
    const int error = ::tcgetattr(fd, &tio) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}
