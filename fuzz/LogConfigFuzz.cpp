// RirOzoV.cfg as read at start-up: the bytes become the file in a program
// directory. Whatever it holds, the settings must be ones the dialog can
// show, and writing them back and reading the file again must give the
// same settings.
#include "FuzzStation.h"
#include "data/LogFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vk;
    fuzz::WriteScratchFile(data::kLogConfigFile, data, size);
    const std::string& folder = fuzz::ScratchFolder();
    const data::LogSettings read = data::ReadLogConfig(folder);
    if (read.RadioGrpCreat < 0 || read.RadioGrpCreat > 1 || read.RadioGrpMod < 0 || read.RadioGrpMod > 2)
        std::abort();
    if (!data::WriteLogConfig(folder, read))
        std::abort();
    const data::LogSettings again = data::ReadLogConfig(folder);
    if (again.CheckBoxLog != read.CheckBoxLog || again.RadioGrpCreat != read.RadioGrpCreat)
        std::abort();
    // The file keeps the operator's file and mode only in operator-named mode.
    if (read.RadioGrpCreat == 1 && (again.RadioGrpMod != read.RadioGrpMod || again.EditLogName != read.EditLogName))
        std::abort();
    return 0;
}
