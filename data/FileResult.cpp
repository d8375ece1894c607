#include "data/FileResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vk::data {

namespace {

FileResult Failure(const char* what, const std::string& path)
{
    const int code = errno;
    return FileResult::Failed(std::string(what) + " \"" + path + "\": " + std::strerror(code));
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

FileResult OpenFailure(const std::string& path) { return Failure("Cannot open file", path); }
FileResult ReadFailure(const std::string& path) { return Failure("Cannot read file", path); }
FileResult WriteFailure(const std::string& path) { return Failure("Cannot write file", path); }

FileResult ReadWholeFile(const std::string& path, std::string& contents)
{
    contents.clear();
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return OpenFailure(path);
    char chunk[1 << 16];
    for (;;) {
        const std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
        contents.append(chunk, count);
        if (count < sizeof chunk)
            break;
    }
    if (std::ferror(file.get()))
        return ReadFailure(path);
    return {};
}

} // namespace vk::data
