// A project file (.pmw). An input whose first byte is odd is laid over a
// valid project instead (each byte XOR-ed in from offset 0), so the fuzzer
// also reaches the sections behind the magic, the tags and the sum.
#include "data/ProjectFile.h"

#include <random>

namespace {

const std::vector<std::uint8_t>& ValidProject()
{
    static const std::vector<std::uint8_t> project = [] {
        vk::data::ProjectContents contents;
        contents.modelName = "KF8F4156QP";
        contents.LoadedFileName = "firmware.hex";
        contents.flashBytes = 4096;
        contents.eepSize = 256;
        contents.flash.assign(4096, 0x5A);
        contents.eep.assign(256, 0xA5);
        std::mt19937 random(1);
        return vk::data::EncodeProject(contents, random);
    }();
    return project;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> file(data, data + size);
    if (size > 0 && (data[0] & 1)) {
        file = ValidProject();
        for (std::size_t i = 1; i < size; ++i) {
            if (i - 1 < file.size())
                file[i - 1] ^= data[i];
            else
                file.push_back(data[i]);
        }
    }
    vk::data::ProjectContents contents;
    vk::data::DecodeProject(file, contents);
    return 0;
}
