#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::tools {

// Exit codes of vkgen-job.
constexpr int kExitOk = 0;
constexpr int kExitFailed
    = 1; // unknown chip, unreadable file, line error, write error, failed operation
constexpr int kExitUsage = 2; // wrong arguments

// Sets up a command's parser as every vkgen-job command's: named
// "vkgen-job COMMAND", --help starting with the usage line, and an option
// given twice keeping its last value (options that may repeat say so).
void SetUpCommand(CLI::App& app, const std::string& command, const std::string& description);

// Parses a command line (args[0] is the command's name). --help prints the
// help of the command (or of its subcommand) on stdout. Returns the exit
// code when the run ends here: 0 after the help, 2 after a wrong argument,
// with one line on stderr that names it.
std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args);

// Reports wrong arguments that only show after parsing, in the same form
// as Parse does; returns 2. command is e.g. "convert" or "project create".
int UsageError(const std::string& command, const std::string& text);

// An option taking a number from low to high, decimal or hexadecimal after
// 0x (a leading 0 does not make it octal); take receives it.
CLI::Option* AddNumber(CLI::App& app, const std::string& name,
    std::function<void(std::uint32_t)> take, std::uint32_t low, std::uint32_t high,
    const std::string& description);
CLI::Option* AddNumber(CLI::App& app, const std::string& name, std::uint32_t& target,
    std::uint32_t low, std::uint32_t high, const std::string& description);

// Lets the option take one of the values, in any case; the value is then
// spelt as listed ("ff" becomes "FF").
CLI::Option* OneOf(CLI::Option* option, const std::vector<std::string>& values);

// An option that may be given again and again; the values keep their order.
CLI::Option* AddRepeated(CLI::App& app, const std::string& name, std::vector<std::string>& values,
    const std::string& description);

// --ledger URL: the ledger server of a line (a libpq connection string,
// "postgresql://user@host:port/db"; the password from ~/.pgpass or
// PGPASSWORD).
CLI::Option* AddLedgerOption(CLI::App& app, std::optional<std::string>& url, const std::string& description);
// The server that "ledger" and "stats" read: --ledger, else
// VKGEN_LEDGER_URL; null for the local files of the log folder.
std::optional<std::string> LedgerServerOf(const std::optional<std::string>& option);

} // namespace vk::tools
