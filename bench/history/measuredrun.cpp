/*
 * Forks, runs a command with its standard output on a pipe, reads that pipe to its end, then reaps
 * the child with wait4 so that the kernel's rusage supplies processor time and peak memory next to
 * the measured wall time.
 */
#include "measuredrun.h"

#include "clock.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace BenchHistory {

MeasuredRun runMeasured(const std::vector<std::string> &command, const std::vector<std::string> &environment,
                        const std::function<void(std::string_view)> &onOutput)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    // argv is built before fork, so after the fork the child only calls dup2, close, putenv and
    // exec.
    std::vector<char *> arguments;
    for (const std::string &argument : command)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);

    const double started = Bench::monotonicSeconds();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        for (const std::string &variable : environment)
            ::putenv(const_cast<char *>(variable.c_str()));
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    MeasuredRun run;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // A read of zero means every writer has closed the pipe, which can only happen once the
        // parent has closed its own write end above.
        if (count <= 0)
            break;
        if (onOutput)
            onOutput(std::string_view(buffer, size_t(count)));
        else
            run.output.append(buffer, size_t(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallSeconds = Bench::monotonicSeconds() - started;
    // A child killed by a signal reports 128 plus the signal number, e.g. SIGKILL gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.maxRssKiB = usage.ru_maxrss;
    // The child exits with 127 when exec fails, so that code becomes an exception, even for a
    // program that itself exits with 127.
    if (run.exitCode == 127)
        throw std::runtime_error("cannot start " + command.front());
    return run;
}

} // namespace BenchHistory
