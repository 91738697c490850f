// One command-line style across the five programs, as a user meets it: -h/--help and
// -V/--version everywhere, the exit codes in every help, an option's value taken alike as
// --opt=VALUE and --opt VALUE, and a bad value refused with the program's usage status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installtest.h"

namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs argv to its end (10 s at most) with this process's environment.
Outcome RunCapturing(const std::vector<std::string>& argv, const std::string& scratch) {
    Outcome o;
    const std::string outPath = scratch + "/out", errPath = scratch + "/err";
    std::vector<char*> a;
    for (const std::string& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(a[0], a.data());
        ::_exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        ::usleep(10000);
    }
    if (o.code < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    o.out = zt7test::ReadText(outPath);
    o.err = zt7test::ReadText(errPath);
    return o;
}

struct ProgramCase {
    const char* name;
    std::string path;
    int usageCode; // bad command line
    // One option with a value, given both ways, and what that gives.
    std::vector<std::string> withEquals, withSpace;
    int valueCode;
    const char* valueSays; // on stdout or stderr
};

} // namespace

TEST(CommandLine, OneStyleAcrossThePrograms) {
    zt7test::Scratch scratch;
    std::vector<ProgramCase> programs = {
        {"ZT7_DRIVER",
         ZT7_DRIVER_PATH,
         2,
         {"--mouse=tablet"},
         {"--mouse", "tablet"},
         2,
         "unknown mouse sink 'tablet'"},
        {"zt7ctl",
         ZT7CTL_PATH,
         1,
         {"--timeout=soon", "get", "Comm", "Port"},
         {"--timeout", "soon", "get", "Comm", "Port"},
         1,
         "--timeout needs a number of seconds"},
        {"zt7-sensor-sim",
         ZT7_SIM_PATH,
         2,
         {"--fps=fast"},
         {"--fps", "fast"},
         2,
         "--fps needs a number from 1 to 200, not 'fast'"},
        {"zt7-annote",
         ZT7_ANNOTE_PATH,
         2,
         {"--name=x", "list", "/nonexistent/zt7"},
         {"--name", "x", "list", "/nonexistent/zt7"},
         1,
         "/nonexistent/zt7: No such file or directory"},
    };
    if (ZT7_WITH_PANEL)
        programs.push_back({"ZT7_Control_En",
                            ZT7_PANEL_PATH,
                            2,
                            {"--dir=/tmp", "--version"},
                            {"--dir", "/tmp", "--version"},
                            0,
                            "ZT7_Control_En "});
    for (const ProgramCase& p : programs) {
        SCOPED_TRACE(p.name);
        for (const char* help : {"--help", "-h"}) {
            const Outcome h = RunCapturing({p.path, help}, scratch.Path());
            EXPECT_EQ(h.code, 0) << help;
            EXPECT_NE(h.out.find("Exit status"), std::string::npos) << h.out;
            EXPECT_NE(h.out.find("--opt VALUE or --opt=VALUE"), std::string::npos) << h.out;
        }
        for (const char* version : {"--version", "-V"}) {
            const Outcome v = RunCapturing({p.path, version}, scratch.Path());
            EXPECT_EQ(v.code, 0) << version;
            EXPECT_EQ(v.out.rfind(p.name, 0), 0u) << v.out;
        }
        const Outcome bad = RunCapturing({p.path, "--frobnicate"}, scratch.Path());
        EXPECT_EQ(bad.code, p.usageCode);
        EXPECT_NE(bad.err.find("unknown option"), std::string::npos) << bad.err;

        const Outcome eq = RunCapturing(
            [&] {
                std::vector<std::string> a{p.path};
                a.insert(a.end(), p.withEquals.begin(), p.withEquals.end());
                return a;
            }(),
            scratch.Path());
        const Outcome sp = RunCapturing(
            [&] {
                std::vector<std::string> a{p.path};
                a.insert(a.end(), p.withSpace.begin(), p.withSpace.end());
                return a;
            }(),
            scratch.Path());
        EXPECT_EQ(eq.code, p.valueCode) << eq.err;
        EXPECT_NE((eq.out + eq.err).find(p.valueSays), std::string::npos) << eq.out << eq.err;
        EXPECT_EQ(sp.code, eq.code);
        EXPECT_EQ(sp.out + sp.err, eq.out + eq.err);
    }
}

// An option that needs a value, followed by another option, has none: the driver does not take
// "--verbose" for its settings folder, as the panel does not.
TEST(CommandLine, AnOptionIsNoValue) {
    zt7test::Scratch scratch;
    std::vector<std::vector<std::string>> runs = {{ZT7_DRIVER_PATH, "--dir", "--verbose"}};
    if (ZT7_WITH_PANEL) runs.push_back({ZT7_PANEL_PATH, "--dir", "--verbose"});
    for (const auto& argv : runs) {
        const Outcome r = RunCapturing(argv, scratch.Path());
        EXPECT_EQ(r.code, 2) << argv[0];
        EXPECT_NE(r.err.find("--dir needs a folder: --dir=DIR or --dir DIR"), std::string::npos)
            << r.err;
    }
}

// The simulator's numbers: not a number, or outside what the simulator can do, is a bad command
// line (status 2) that names the option, rather than running forever or being quietly clamped.
TEST(CommandLine, SimulatorRefusesBadNumbers) {
    zt7test::Scratch scratch;
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--duration", "abc"}, "--duration needs a number from 0 to 1e+06, not 'abc'"},
        {{"--fps=-3"}, "--fps needs a number from 1 to 200, not '-3'"},
        {{"--x", "500"}, "--x needs a whole number from 5 to 122, not '500'"},
        {{"--y=12.5"}, "--y needs a whole number from 5 to 122, not '12.5'"},
        {{"--groups", "1"}, "--groups needs a whole number from 2 to 31"},
        {{"--noise", "-1"}, "--noise needs a number from 0 to 255"},
        {{"--baud", "19200x"}, "--baud needs a whole number from 1200 to 38400"},
        {{"--baud", "14400"}, "baud 14400 not one of"},
        {{"--seed", "-1"}, "--seed needs a whole number"},
        {{"--lead-in", ""}, "--lead-in needs a number"},
        {{"--x", "20", "--split", "21"}, "--split 21 is more than the 20 X wires"},
        {{"--fps"}, "--fps needs a value"},
        {{"--levels", "nan:nan"}, "--levels takes LO:HI with 1 <= LO <= HI <= 255"},
        {{"--levels=10:nan"}, "--levels takes LO:HI with 1 <= LO <= HI <= 255"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{
            ZT7_SIM_PATH, "--offline", "--log", scratch.Path() + "/rec.log", "--duration", "0.1"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome r = RunCapturing(argv, scratch.Path());
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Good values still run.
    const Outcome good =
        RunCapturing({ZT7_SIM_PATH, "--offline", "--quiet", "--log=" + scratch.Path() + "/rec.log",
                      "--duration=0.1", "--fps", "25", "--x=20", "--split", "20"},
                     scratch.Path());
    EXPECT_EQ(good.code, 0) << good.err;
    // An axis longer than 64 wires is the panel asked for, not a smaller one.
    const Outcome wide = RunCapturing({ZT7_SIM_PATH, "--offline", "--log=" + scratch.Path() + "/rec.log",
                                       "--duration=0.1", "--x=100", "--y=20"},
                                      scratch.Path());
    EXPECT_EQ(wide.code, 0) << wide.err;
    EXPECT_NE(wide.out.find("frames of 120 bytes"), std::string::npos) << wide.out;
}
