#pragma once

#include "core/ProtocolKeys.h"
#include "sim/SimServer.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vk::sim {

// vkgen-sim --ports N [--ini DIR] [--pace] [--verbose] [--seed S]
//           [--state FILE] [--chips N] [--chip-interval MS]
//           [--fail-every K] [--fail-code C] [--fault [P:]KIND[=VALUE]]...
//           [--k1 B] [--k2 B] [--m B]
struct ServeOptions
{
    ServerSetup server;
    std::string iniDir;
    std::string stateFile;
    // The protocol keys of every programmer (also in each port's model);
    // written to the ini when they are not the built-in ones.
    core::ProtocolKeys protocol;
};

// vkgen-sim make-firmware --version V [--size BYTES] [--seed S] [--m B] -o FILE
struct FirmwareOptions
{
    std::string version;
    std::size_t size = 16384;
    std::uint32_t seed = 1;
    std::uint8_t magicMask = core::ProtocolKeys {}.firmwareMagicMask;
    std::string output;
};

struct UsageError
{
    std::string message;
};

using ParsedCommandLine = std::variant<ServeOptions, FirmwareOptions, UsageError>;

// Reads the arguments after the program name. Numbers are decimal or, with
// 0x, hexadecimal.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Applies one fault to a port: KIND[=VALUE] as --fault takes it. Returns an
// error message, empty when the fault was understood.
std::string ApplyFault(PortSetup& port, const std::string& fault);

extern const char* const kUsage;

} // namespace vk::sim
