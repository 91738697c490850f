#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

constexpr size_t kOutputLimit = 8192;

// Closes the descriptors first..last (async-signal-safe: used between fork and _exit).
void CloseRange(int first, int last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0) return;
#endif
    for (int fd = first; fd <= last && fd < 65536; ++fd) close(fd);
}

// The relay, in a child forked from a process that may have threads: only async-signal-safe
// calls from here on. Copies everything from `from` to our stderr, blocking, and to `copy`
// while its reader listens; ends when the program has closed its error output.
[[noreturn]] void Relay(int from, int copy) {
    setsid();  // the panel's terminal or session going away does not end it
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(sig, &deflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the panel's but stderr: above all no other relay's pipe, which would then
    // never see its end.
    const int lo = std::min(from, copy), hi = std::max(from, copy);
    close(0);
    close(1);
    CloseRange(3, lo - 1);
    CloseRange(lo + 1, hi - 1);
    CloseRange(hi + 1, 0x7fffffff);

    char buf[4096];
    for (;;) {
        const ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(2, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;  // nobody reads our stderr any more: keep draining all the same
            done += w;
        }
        if (copy >= 0) {
            const ssize_t w = write(copy, buf, static_cast<size_t>(n));
            // A full pipe drops the rest of this chunk; a reader gone ends the copy.
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                close(copy);
                copy = -1;
            }
        }
    }
    _exit(0);
}

}  // namespace

WatchedSpawn::~WatchedSpawn() {
    if (FCopy >= 0) close(FCopy);
}

bool WatchedSpawn::Start(const std::string& program, const std::vector<std::string>& args) {
    FError.clear();
    if (program.empty()) {
        FError = "no program to start";
        return false;
    }
    struct stat st {};
    if (stat(program.c_str(), &st) != 0 || access(program.c_str(), X_OK) != 0) {
        FError = "cannot start " + program + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        FError = "cannot start " + program + ": it is a folder, not a program";
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The relay first, so the program never writes into a pipe nobody reads.
    int toRelay[2] = {-1, -1}, toUs[2] = {-1, -1};
    bool relayed = pipe2(toRelay, O_CLOEXEC) == 0;
    if (relayed && pipe2(toUs, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(toRelay[0]);
        close(toRelay[1]);
        relayed = false;
    }
    if (relayed) {
        const pid_t relay = fork();
        if (relay == 0) {
            close(toRelay[1]);
            close(toUs[0]);
            Relay(toRelay[0], toUs[1]);
        }
        close(toRelay[0]);
        close(toUs[1]);
        if (relay < 0) {
            close(toRelay[1]);
            close(toUs[0]);
            relayed = false;
        } else {
            FRelay = relay;
            FCopy = toUs[0];
        }
    }

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&fa);
    // Its own session: closing the panel's terminal or process group leaves the driver running.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, deflt;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&deflt);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&deflt, sig);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (relayed) posix_spawn_file_actions_adddup2(&fa, toRelay[1], 2);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (relayed) close(toRelay[1]);  // the relay ends when the program has gone
    if (rc != 0) {
        FError = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    FPid = pid;
    return true;
}

void WatchedSpawn::Poll() {
    while (FCopy >= 0) {
        char buf[4096];
        const ssize_t n = read(FCopy, buf, sizeof buf);
        if (n > 0) {
            const size_t room = kOutputLimit - std::min(kOutputLimit, FOutput.size());
            FOutput.append(buf, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        close(FCopy);  // the relay has ended: all of it is in
        FCopy = -1;
    }
    int status = 0;
    if (FPid > 0 && !FExited) {
        const pid_t r = waitpid(FPid, &status, WNOHANG);
        if (r == FPid) {
            FExited = true;
            FStatus = status;
        } else if (r < 0 && errno == ECHILD) {
            FExited = true;  // reaped elsewhere: the status is unknown
        }
    }
    if (FRelay > 0) {
        const pid_t r = waitpid(FRelay, &status, WNOHANG);
        if (r == FRelay || (r < 0 && errno == ECHILD)) FRelay = -1;
    }
}

std::string DescribeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        std::string s = "killed by signal " + std::to_string(sig);
        if (const char* name = strsignal(sig)) s += std::string(" (") + name + ")";
        if (WCOREDUMP(status)) s += ", core dumped";
        return s;
    }
    return "status " + std::to_string(status);
}

std::string FolderOf(const std::string& path) {
    const auto pos = path.rfind('/');
    if (pos == std::string::npos) return "";
    return path.substr(0, pos + 1);
}
