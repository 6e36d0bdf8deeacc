// Running a piece of a test in a child process, for calls that might block,
// abort or take the machine's memory if the code under test were wrong: the
// test keeps running and reports what happened.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

// Waits at most `seconds` for a child process to end; false (the child
// killed) when it did not.
inline bool WaitBounded(pid_t child, int seconds, int& status)
{
    for (int waited = 0; waited < seconds * 100; ++waited) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return true;
        if (done < 0)
            return false;
        timespec pause { 0, 10000000L };
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

// Runs `body` (returning a std::string) in a child process and returns what
// it returned; a child that did not finish within `seconds`, died or failed
// (a sanitizer's report ends it with status 1) is reported as such.
template <typename Body> std::string RunBounded(Body body, int seconds)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t child = fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        close(fds[0]);
        const std::string report = body();
        size_t done = 0;
        while (done < report.size()) {
            ssize_t put = write(fds[1], report.data() + done, report.size() - done);
            if (put <= 0)
                break;
            done += static_cast<size_t>(put);
        }
        _exit(0);
    }
    close(fds[1]);
    int status = -1;
    const bool ended = WaitBounded(child, seconds, status);
    std::string report;
    char block[512];
    ssize_t got;
    while ((got = read(fds[0], block, sizeof block)) > 0)
        report.append(block, static_cast<size_t>(got));
    close(fds[0]);
    if (!ended)
        return report + "blocked for " + std::to_string(seconds) + " s";
    if (!WIFEXITED(status))
        return report + "died of signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return report + "ended with status " + std::to_string(WEXITSTATUS(status));
    return report;
}

// Caps the calling process's address space a little above what it uses, so
// that a large allocation fails instead of taking the machine's memory.
inline void LimitMemory()
{
    unsigned long long used = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (sscanf(line.c_str(), "VmSize: %llu kB", &used) == 1)
            break;
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(used * 1024 + (512ull << 20));
    setrlimit(RLIMIT_AS, &limit);
}
