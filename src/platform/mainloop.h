// The process's main loop: timers, file-descriptor watches and hand-off from other threads.
// All component code runs on the loop's thread. The millisecond tick counter lives here too, so
// tests can drive time by hand (ManualLoop) while the programs use the native clock.
#pragma once

#include <cstdint>
#include <functional>

// How late the housekeeping ticks of an idle process may come (see SetTimerSlack): the
// once-a-second timers then wake it alone.
constexpr uint32_t kIdleSlackMs = 1000;

class MainLoop {
public:
    using Callback = std::function<void()>;

    virtual ~MainLoop() = default;

    // Millisecond tick counter (wraps like a 32-bit tick count).
    virtual uint32_t NowMs() = 0;

    // Periodic timer; the first call comes intervalMs after adding. Returns an id > 0.
    virtual int AddTimer(uint32_t intervalMs, Callback cb) = 0;
    // Takes effect from now: the next call comes intervalMs after this call.
    virtual void SetTimerInterval(int timerId, uint32_t intervalMs) = 0;
    virtual void RemoveTimer(int timerId) = 0;
    // Lets a timer run up to slackMs late so an idle process wakes for it together with other
    // work instead of on its own; ticks that fall due meanwhile then run in a row, so a timer
    // that counts its ticks keeps its count. 0 (the default) keeps it on time. A loop may
    // ignore this and keep every timer on time.
    virtual void SetTimerSlack(int timerId, uint32_t slackMs)
    {
        (void)timerId;
        (void)slackMs;
    }
    // Lets a timer run up to leadMs early when the loop is awake anyway, so it shares that
    // wake-up instead of waking the process again moments later; its ticks keep their grid (the
    // next one is still due an interval after the one it stood for). 0 (the default): never early.
    virtual void SetTimerLead(int timerId, uint32_t leadMs)
    {
        (void)timerId;
        (void)leadMs;
    }

    // Calls onReadable whenever fd is readable (or hung up). Returns an id > 0, or 0 on failure.
    virtual int WatchFd(int fd, Callback onReadable) = 0;
    virtual void UnwatchFd(int watchId) = 0;

    // Thread-safe: run cb on the loop thread soon.
    virtual void Post(Callback cb) = 0;
    // Thread-safe: run cb on the loop thread and wait until it has run. On the loop thread it runs
    // at once. Returns false when the loop stopped before it could run cb.
    virtual bool PostAndWait(Callback cb) = 0;

    // Runs until Quit; returns the code given to Quit.
    virtual int Run() = 0;
    virtual void Quit(int code = 0) = 0;

    // The loop components use when none is given to them.
    static MainLoop& Current();
    static void SetCurrent(MainLoop* loop);
};

// Millisecond tick counter of the current loop.
uint32_t GetTickCount();
