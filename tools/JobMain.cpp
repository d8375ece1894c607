#include "tools/JobCommands.h"

int main(int argc, char** argv)
{
    return vk::tools::RunJob(std::vector<std::string>(argv + 1, argv + argc));
}
