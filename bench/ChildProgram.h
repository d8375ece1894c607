// What the benchmarks that drive whole programs share: a child program
// whose output lines are read as they come, and a temporary directory.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vk::bench {

// A program started with its standard output on a pipe (stderr discarded),
// ended with SIGTERM when the benchmark is done with it.
class ChildProgram
{
public:
    ChildProgram() = default;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() { Stop(); }

    bool Start(const std::string& path, const std::vector<std::string>& args)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv { const_cast<char*>(path.c_str()) };
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int failed
            = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (failed != 0) {
            ::close(pipeFds[0]);
            pid_ = -1;
            return false;
        }
        output_ = pipeFds[0];
        return true;
    }

    // The next line of output, without its end; nothing when the program
    // ended or the time-out passed first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto lineEnd = pending_.find('\n'); lineEnd != std::string::npos) {
                std::string line = pending_.substr(0, lineEnd);
                pending_.erase(0, lineEnd + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd fd { output_, POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            char buffer[4096];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (output_ >= 0)
            ::close(output_);
        output_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vkbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Ten simulated programmers paced at the real line rate: vkgen-sim in a
// process of its own, so that this process's CPU time is the station's
// alone. Its ConfigVkg.ini lists them in Home().
class PacedProgrammers
{
public:
    static constexpr int kCount = 10;

    // False with a reason when the programmers are not serving.
    bool Start(std::string& error)
    {
        if (!home_.Made()) {
            error = "cannot make a temporary directory";
            return false;
        }
        if (!sim_.Start(VKGEN_SIM_EXE,
                { "--ports", std::to_string(kCount), "--ini", home_.Path().string(), "--pace" })) {
            error = "cannot start " VKGEN_SIM_EXE;
            return false;
        }
        // One line per port, printed once the ini is written.
        for (int port = 0; port < kCount; ++port) {
            if (!sim_.ReadLine(std::chrono::seconds(10))) {
                error = "vkgen-sim did not list its ports";
                return false;
            }
        }
        return true;
    }

    const std::filesystem::path& Home() const { return home_.Path(); }

private:
    TemporaryDirectory home_;
    ChildProgram sim_;
};

} // namespace vk::bench
