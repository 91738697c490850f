// The panel's Qt loop behind the MainLoop interface, and the detached start of the driver.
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
#include <thread>
#include <vector>

#include "panel/qtloop.h"
#include "panel_fixture.h"
#include "platform/spawn.h"

namespace {

// Order and outcome only: how fast the timers run is the machine's business.
TEST(QtLoopTest, TimersIntervalsAndRemovalFromTheirOwnCallback) {
    EnsurePanelApp();
    QtLoop loop;
    std::vector<char> order;  // f: fast, o: once, s: slow
    int onceId = 0;
    loop.AddTimer(10, [&] { order.push_back('f'); });
    onceId = loop.AddTimer(15, [&] {
        order.push_back('o');
        loop.RemoveTimer(onceId);
    });
    const int slow = loop.AddTimer(100000, [&] {
        order.push_back('s');
        loop.Quit(7);
    });
    // Taking effect from now: the slow timer now ends the loop after 120 ms, not 100 s (a
    // guard ends it with another code should the change be lost).
    loop.SetTimerInterval(slow, 120);
    loop.AddTimer(20000, [&] { loop.Quit(99); });
    EXPECT_EQ(loop.Run(), 7);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), 's');
    EXPECT_EQ(std::count(order.begin(), order.end(), 's'), 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), 'o'), 1) << "removed from its own callback, never again";
    EXPECT_EQ(order.front(), 'f') << "the 10 ms timer before the 15 ms one";
    EXPECT_GT(std::count(order.begin(), order.end(), 'f'), 1) << "a repeating timer repeats";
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

TEST(SpawnTest, StartsDetachedAndLeavesNoZombie) {
    EXPECT_EQ(SpawnDetached("/nonexistent/ZT7_DRIVER", {}), -1);
    EXPECT_EQ(SpawnDetached("", {}), -1);
    EXPECT_EQ(SpawnDetached("/tmp", {}), -1) << "a folder is not a program";

    char tmpl[] = "/tmp/zt7-spawn-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string prog = dir + "/child";
    {
        std::ofstream f(prog);
        f << "#!/bin/sh\nread -r pid comm state ppid pgrp sid rest < /proc/$$/stat\necho \"$sid\" > \"" << dir << "/sid\"\necho \"$1|$2\" > \"" << dir << "/args\"\n";
    }
    std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
    const int pid = SpawnDetached(prog, {"--dir", "/some where/"});
    ASSERT_GT(pid, 0);
    std::string args, sid;
    for (int i = 0; i < 300 && (args.empty() || sid.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream a(dir + "/args"), s(dir + "/sid");
        std::getline(a, args);
        std::getline(s, sid);
    }
    EXPECT_EQ(args, "--dir|/some where/");
    EXPECT_EQ(std::atoi(sid.c_str()), pid) << "the child leads its own session";
    // Reaped in the background: once it has ended, the id is gone.
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
        gone = kill(pid, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(FolderOf("/a/b/ZT7_Control_En"), "/a/b/");
    EXPECT_EQ(FolderOf("ZT7_Control_En"), "");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
