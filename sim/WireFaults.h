#pragma once

#include "sim/ProgrammerModel.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

namespace vk::sim {

// Faults of the line rather than of the programmer. Requests are counted
// from 1 on each port, the link probe included; 0 turns a fault off.
struct WireFaultSetup
{
    std::uint32_t dropRequest = 0; // this request gets no answer
    std::uint32_t badCheckRequest = 0; // its answer carries a wrong check value
    std::uint32_t malformedRequest = 0; // its answer is a frame that cannot be decoded
    std::uint32_t hangupAfter = 0; // the port hangs up once this request is answered
    std::chrono::milliseconds delay { 0 }; // every answer comes this much later
    std::uint32_t noiseBytes = 0; // random bytes (never a delimiter) before each frame
};

// What goes on the line for one request.
struct Outgoing
{
    Bytes bytes; // empty: nothing is sent
    std::chrono::milliseconds delay { 0 };
    bool hangUp = false;
};

// Turns the model's answers and reports into line bytes, with the faults of
// one port. Seeded, so a run repeats byte for byte.
class WireFaults
{
public:
    WireFaults(const WireFaultSetup& setup, std::uint32_t seed);

    Outgoing Shape(std::uint32_t requestNumber, const std::optional<Answer>& answer);
    // A stand-alone report: framed, with the noise in front.
    Bytes ShapeReport(const Bytes& report);

private:
    Bytes Noise();

    WireFaultSetup setup_;
    std::mt19937 random_;
};

} // namespace vk::sim
