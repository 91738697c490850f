// The panel's Qt loop behind the MainLoop interface, and the detached start of the driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "panel/qtloop.h"
#include "panel_fixture.h"
#include "platform/spawn.h"

namespace {

// Order and outcome only: how fast the timers run is the machine's business. The fast timer's
// fifth tick brings the slow one forward; by then a timer that failed to remove itself would
// have run again.
TEST(QtLoopTest, TimersIntervalsAndRemovalFromTheirOwnCallback) {
    EnsurePanelApp();
    QtLoop loop;
    std::vector<char> order;  // f: fast, o: once, s: slow
    int onceId = 0, slow = 0, fast = 0;
    loop.AddTimer(10, [&] {
        order.push_back('f');
        // Taking effect from now: the slow timer ends the loop soon instead of in 100 s.
        if (++fast == 5) loop.SetTimerInterval(slow, 1);
    });
    onceId = loop.AddTimer(15, [&] {
        order.push_back('o');
        loop.RemoveTimer(onceId);
    });
    slow = loop.AddTimer(100000, [&] {
        order.push_back('s');
        loop.Quit(7);
    });
    loop.AddTimer(20000, [&] { loop.Quit(99); });  // should the new interval be lost
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(std::count(order.begin(), order.end(), 's'), 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), 'o'), 1) << "removed from its own callback, never again";
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), 'f') << "the 10 ms timer before the 15 ms one";
    const auto s = std::find(order.begin(), order.end(), 's');
    EXPECT_GE(std::count(order.begin(), s, 'f'), 5) << "the slow timer came after the fifth fast tick";
    loop.RemoveTimer(12345);  // unknown ids are ignored
}

TEST(QtLoopTest, CallsFromOtherThreadsRunOnTheLoopThread) {
    EnsurePanelApp();
    QtLoop loop;
    const auto loopThread = std::this_thread::get_id();
    std::atomic<int> ranOnLoop{0};
    bool waited = false;
    std::thread worker([&] {
        loop.Post([&] { ranOnLoop += std::this_thread::get_id() == loopThread; });
        waited = loop.PostAndWait([&] { ranOnLoop += std::this_thread::get_id() == loopThread; });
        loop.Post([&] { loop.Quit(0); });
    });
    loop.Run();
    worker.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(ranOnLoop.load(), 2);
    // On the loop thread itself the call runs at once.
    bool now = false;
    EXPECT_TRUE(loop.PostAndWait([&] { now = true; }));
    EXPECT_TRUE(now);
}

// A thread that asks the loop for a call after the loop has ended is refused at once instead of
// waiting forever. The worker asks between the end of Run and the loop's destruction, told by
// the test thread when, and the loop outlives it.
TEST(QtLoopTest, AWaiterIsReleasedWhenTheLoopStops) {
    EnsurePanelApp();
    std::promise<void> ended;
    std::promise<bool> answered;
    bool ran = false;
    {
        QtLoop loop;
        std::thread worker([&] {
            ended.get_future().wait();
            answered.set_value(loop.PostAndWait([&] { ran = true; }));
        });
        loop.AddTimer(20, [&] { loop.Quit(0); });
        loop.Run();
        ended.set_value();
        auto answer = answered.get_future();
        worker.join();
        EXPECT_FALSE(answer.get());
    }
    EXPECT_FALSE(ran);
}

// A program that cannot be started says why.
TEST(SpawnTest, ProgramsThatCannotStartSayWhy) {
    char tmpl[] = "/tmp/zt7-spawn-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    {
        std::ofstream f(dir + "/plain");
        f << "not a program\n";
    }
    const struct {
        std::string program;
        const char* says;
    } cases[] = {{"/nonexistent/ZT7_DRIVER", "No such file or directory"},
                 {"", "no program"},
                 {dir, "a folder, not a program"},
                 {dir + "/plain", "Permission denied"}};
    for (const auto& c : cases) {
        WatchedSpawn s;
        EXPECT_FALSE(s.Start(c.program, {})) << c.program;
        EXPECT_NE(s.Error().find(c.says), std::string::npos) << s.Error();
        EXPECT_EQ(s.Pid(), -1);
        EXPECT_TRUE(s.Done());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Scripts standing for the driver, in a folder of their own.
class SpawnScripts : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zt7-spawn-XXXXXX";
        Dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = Dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(Dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Polls until the program has ended and all it wrote is in (an outside process: real time).
    static bool WaitEnded(WatchedSpawn& s) {
        for (int i = 0; i < 1000 && !s.Ended(); ++i) {
            s.Poll();
            if (!s.Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return s.Ended();
    }
    std::string Dir;
};

TEST_F(SpawnScripts, TheProgramRunsInItsOwnSessionAndItsErrorOutputIsKept) {
    const std::string prog =
        Script("child", "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\necho \"$sid\" > \"" + Dir +
                            "/sid\"\necho \"$1|$2\" > \"" + Dir + "/args\"\necho first >&2\necho second >&2\nexit 3\n");
    // Our own stderr goes to a file for the while, so we see what the relay passes on.
    const std::string ours = Dir + "/ours";
    const int saved = dup(2);
    const int file = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    WatchedSpawn s;
    const bool started = s.Start(prog, {"--dir", "/some where/"});
    dup2(saved, 2);
    close(saved);
    close(file);
    ASSERT_TRUE(started) << s.Error();
    ASSERT_GT(s.Pid(), 0);
    ASSERT_TRUE(WaitEnded(s));
    EXPECT_EQ(DescribeWaitStatus(s.WaitStatus()), "exit status 3");
    EXPECT_EQ(s.Output(), "first\nsecond\n");
    EXPECT_EQ(Read("args"), "--dir|/some where/\n");
    EXPECT_EQ(std::atoi(Read("sid").c_str()), s.Pid()) << "the child leads its own session";
    for (int i = 0; i < 500 && !s.Done(); ++i) {
        s.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(s.Done()) << "program and relay reaped";
    EXPECT_EQ(kill(s.Pid(), 0), -1) << "no zombie left";
    EXPECT_EQ(Read("ours"), "first\nsecond\n") << "the relay passes the messages on to our stderr";
}

TEST_F(SpawnScripts, ACrashIsNamed) {
    WatchedSpawn s;
    ASSERT_TRUE(s.Start(Script("crash", "echo going >&2\nkill -SEGV $$\n"), {}));
    ASSERT_TRUE(WaitEnded(s));
    EXPECT_EQ(DescribeWaitStatus(s.WaitStatus()).rfind("killed by signal 11 (Segmentation fault)", 0), 0u)
        << DescribeWaitStatus(s.WaitStatus());
    EXPECT_EQ(s.Output(), "going\n");
}

// The driver outlives the panel: once we stop listening, its messages still go out and it is not
// ended by a broken pipe.
TEST_F(SpawnScripts, TheProgramOutlivesItsWatcher) {
    const std::string go = Dir + "/go";
    const std::string prog = Script("long", "while [ ! -e \"" + go + "\" ]; do sleep 0.01; done\necho late >&2\necho lived > \"" +
                                                Dir + "/lived\"\n");
    pid_t pid = -1;
    {
        WatchedSpawn s;
        ASSERT_TRUE(s.Start(prog, {}));
        pid = s.Pid();
    }
    std::ofstream(go) << "";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(DescribeWaitStatus(status), "exit status 0");
    EXPECT_EQ(Read("lived"), "lived\n");
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }  // the relay, once it has seen the end
}

TEST(SpawnTest, FolderOfAPath) {
    EXPECT_EQ(FolderOf("/a/b/ZT7_Control_En"), "/a/b/");
    EXPECT_EQ(FolderOf("ZT7_Control_En"), "");
}

}  // namespace
