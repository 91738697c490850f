// Starting the driver from the control panel.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A program started detached: its own session, stdin on /dev/null, stdout shared with us. Its
// error output passes through a small relay process to our standard error for as long as the
// program runs, whether we still run or not, so its messages reach the terminal or journal as
// before; the relay also hands us a copy, so that a program that ends at once can be explained.
// Poll reaps the program and its relay: call it now and then while the object lives.
class WatchedSpawn {
public:
    WatchedSpawn() = default;
    ~WatchedSpawn();  // closes our copy; the program and its relay run on
    WatchedSpawn(const WatchedSpawn&) = delete;
    WatchedSpawn& operator=(const WatchedSpawn&) = delete;

    // False, with Error() saying why, when the program could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args);
    pid_t Pid() const { return FPid; }
    const std::string& Error() const { return FError; }

    // Takes in what the program has written so far and reaps it and its relay when they have
    // ended. Never blocks.
    void Poll();
    // The program has ended and everything it wrote has come in.
    bool Ended() const { return FExited && FCopy < 0; }
    // The status as waitpid reports it, once Ended().
    int WaitStatus() const { return FStatus; }
    // What the program wrote to its error output (the first 8 KB).
    const std::string& Output() const { return FOutput; }
    // Nothing of the program or its relay is left to reap.
    bool Done() const { return (FPid <= 0 || FExited) && FRelay <= 0 && FCopy < 0; }

private:
    pid_t FPid = -1;
    pid_t FRelay = -1;
    int FCopy = -1;  // read end of the relay's copy
    bool FExited = false;
    int FStatus = 0;
    std::string FOutput;
    std::string FError;
};

// "exit status 1", "killed by signal 11 (Segmentation fault)".
std::string DescribeWaitStatus(int status);

// The folder part of a path, its final '/' kept ("" when there is none).
std::string FolderOf(const std::string& path);
