// A SoC project container. An input whose first byte is odd gets the
// signature put in front of the rest, so the fuzzer reaches past it.
#include "FuzzStation.h"
#include "data/SocProject.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1)) {
        static const char kSignature[] = "[SOC_Project]";
        std::string wide;
        for (const char c : std::string(kSignature))
            wide += std::string { c, '\0' };
        bytes = wide + bytes.substr(1);
    }
    vk::fuzz::FuzzStation& fuzz = vk::fuzz::FuzzStation::Get();
    vk::data::LoadSocProjectBytes(fuzz.station, bytes, "fuzz input");
    return 0;
}
