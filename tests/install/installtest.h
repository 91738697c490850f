// Helpers of the install tests: programs run with an exact environment, as an unprivileged user
// when the tests run as root (CI does), so that a folder's permissions mean what they mean for a
// user; scratch folders such a user can reach.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zt7test {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

inline bool RunningAsRoot() {
    return ::geteuid() == 0;
}

// The user the programs run as: nobody when the tests are root, else the tests' own user.
inline uid_t ProgramUid() {
    return RunningAsRoot() ? kNobody : ::geteuid();
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A scratch folder every user can enter; removed with its contents.
class Scratch {
  public:
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "zt7inst-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) FPath = tmpl;
        ::chmod(FPath.c_str(), 0755);
    }
    ~Scratch() {
        std::error_code ec;
        // Read-only folders made by a test must become writable to be removed by a non-root user.
        for (auto it = fs::recursive_directory_iterator(FPath, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(FPath, ec);
    }
    const std::string& Path() const { return FPath; }
    // A folder the programs' user owns and may write in.
    std::string UserFolder(const std::string& name) const {
        std::string p = FPath + "/" + name;
        fs::create_directories(p);
        ::chmod(p.c_str(), 0755);
        if (RunningAsRoot() && ::chown(p.c_str(), kNobody, kNobody) != 0) return {};
        return p;
    }
    // A folder the programs' user may read but not write in.
    std::string ReadOnlyFolder(const std::string& name) const {
        std::string p = FPath + "/" + name;
        fs::create_directories(p);
        // Root owns it when the tests are root; otherwise the write bits go.
        ::chmod(p.c_str(), RunningAsRoot() ? 0755 : 0555);
        return p;
    }

    // A copy of a built program (or library) here, so that the programs' user can run it
    // wherever the build tree lies.
    std::string Copy(const std::string& file) const {
        fs::create_directories(FPath + "/bin");
        ::chmod((FPath + "/bin").c_str(), 0755);
        const std::string to = FPath + "/bin/" + fs::path(file).filename().string();
        std::error_code ec;
        fs::copy_file(file, to, fs::copy_options::overwrite_existing, ec);
        ::chmod(to.c_str(), 0755);
        return to;
    }

  private:
    std::string FPath;
};

// A program run with exactly env (nothing inherited), its stdout and stderr into one file.
class Program {
  public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { Kill(); }

    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outPath, const std::string& workDir = "/") {
        FOut = outPath;
        // Everything the child needs is made before the fork: it only calls the system after.
        std::vector<char*> a, e;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const std::string& s : env)
            e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        const bool drop = RunningAsRoot();
        FPid = ::fork();
        if (FPid < 0) return false;
        if (FPid == 0) {
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::setsid();
            if (drop) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                    ::setuid(kNobody) != 0)
                    ::_exit(125);
            }
            if (::chdir(workDir.c_str()) != 0) ::_exit(124);
            ::execve(a[0], a.data(), e.data());
            ::_exit(127);
        }
        return true;
    }

    // True with the exit code (128 + signal when killed) once it ended within ms.
    bool Wait(int ms, int& code) {
        if (FPid <= 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(FPid, &status, WNOHANG);
            if (r == FPid) {
                FPid = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void Kill() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        int code;
        if (!Wait(3000, code)) {
            ::kill(FPid, SIGKILL);
            Wait(3000, code);
        }
    }

    std::string Output() const { return ReadText(FOut); }

  private:
    pid_t FPid = -1;
    std::string FOut;
};

// Runs a program to its end: exit code (−1 on time-out) and its output.
inline int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& outPath, std::string& output, int timeoutMs = 20000) {
    Program p;
    if (!p.Start(argv, env, outPath)) return -1;
    int code = -1;
    if (!p.Wait(timeoutMs, code)) {
        p.Kill();
        code = -1;
    }
    output = ReadText(outPath);
    return code;
}

inline bool Eventually(const std::function<bool()>& condition, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Whether a program is on PATH.
inline bool OnPath(const std::string& program) {
    return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

// Xvfb on a free display number (it picks one itself), open to every local user, so that the
// programs' user can reach it; stopped when the object goes. Display() is empty when it did
// not start.
class XServer {
  public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(fds[0]);
            if (fds[1] != 3) {
                ::dup2(fds[1], 3);
                ::close(fds[1]);
            }
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-ac",
                     "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The number may come in pieces; the pipe stays open for the server's life.
        FPipe = fds[0];
        std::string got;
        char c;
        while (::read(FPipe, &c, 1) == 1 && c != '\n')
            got += c;
        if (!got.empty()) FDisplay = ":" + got;
    }
    ~XServer() {
        if (FPipe >= 0) ::close(FPipe);
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        int st;
        for (int i = 0; i < 300 && ::waitpid(FPid, &st, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(FPid, &st, WNOHANG) == 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &st, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& Display() const { return FDisplay; }

  private:
    pid_t FPid = -1;
    int FPipe = -1;
    std::string FDisplay;
};

// The single-instance lock of a driver run as the programs' user in namespace ns without
// XDG_RUNTIME_DIR: free again once that driver has ended.
inline bool DriverLockFree(const std::string& ns) {
    const std::string path = "/tmp/zt7-" + std::to_string(ProgramUid()) + "/NX7_INST-" + ns;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Stops the driver of namespace ns through its command channel, as the panel's stop does: once it
// has been up for two heartbeats (a command in its very first moments can go unseen), Terminate;
// true once its lock is free.
inline bool StopDriver(const std::string& zt7ctl, const std::vector<std::string>& env,
                       const std::string& ns, const std::string& scratch) {
    std::string out;
    Eventually(
        [&] {
            return RunToEnd({zt7ctl, "get", "Status", "HeartBeat", "Int", "--timeout", "1"}, env,
                            scratch + "/heartbeat.out", out) == 0 &&
                   std::atoi(out.c_str()) >= 2;
        },
        10000);
    RunToEnd({zt7ctl, "status", "Terminate"}, env, scratch + "/terminate.out", out);
    return Eventually([&] { return DriverLockFree(ns); }, 10000);
}

// Ends every process whose environment holds ZT7_SHM_NAMESPACE=ns (a driver the panel started
// outlives the panel) and removes the namespace's shared-memory objects.
inline void EndNamespace(const std::string& ns) {
    const std::string mark = "ZT7_SHM_NAMESPACE=" + ns;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environ = ReadText(e.path().string() + "/environ");
        size_t pos = 0;
        while (pos < environ.size()) {
            const size_t end = environ.find('\0', pos);
            if (environ.compare(pos, (end == std::string::npos ? environ.size() : end) - pos,
                                mark) == 0) {
                ::kill(std::stoi(name), SIGKILL);
                break;
            }
            if (end == std::string::npos) break;
            pos = end + 1;
        }
    }
    for (const auto& e : fs::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().find(ns) != std::string::npos) fs::remove(e.path(), ec);
}

} // namespace zt7test
