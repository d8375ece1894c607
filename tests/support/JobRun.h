#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace vk::test {

// vkgen-job is built next to vkgen-sim: <build>/tools beside <build>/sim.
inline std::filesystem::path JobExe()
{
    return std::filesystem::path(VKGEN_SIM_EXE).parent_path().parent_path() / "tools" / "vkgen-job";
}

// What a run of the real program left: its exit code (-1 when it did not
// exit normally) and everything it wrote.
struct ProgramRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs "vkgen-job ARGUMENTS" with folder as its working directory and no
// input; its stdout and stderr go through files in folder.
inline ProgramRun RunJobTool(const std::filesystem::path& folder, const std::string& arguments)
{
    const std::filesystem::path exe = JobExe();
    EXPECT_TRUE(std::filesystem::exists(exe)) << exe << " is built with the test program";
    const std::string command = "cd '" + folder.string() + "' && '" + exe.string() + "' " + arguments
        + " >out.txt 2>err.txt </dev/null";
    const int status = std::system(command.c_str());
    ProgramRun run;
    std::stringstream o, e;
    o << std::ifstream(folder / "out.txt").rdbuf();
    e << std::ifstream(folder / "err.txt").rdbuf();
    run.out = o.str();
    run.err = e.str();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace vk::test
