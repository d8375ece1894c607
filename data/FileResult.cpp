#include "data/FileResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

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
    // One read of the whole size when the file tells it, then whatever
    // follows (a file that grew, or one without a size).
    struct stat status {};
    if (fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        contents.resize(static_cast<std::size_t>(status.st_size));
        contents.resize(std::fread(contents.data(), 1, contents.size(), file.get()));
    }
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

FileResult WriteWholeFile(const std::string& path, const void* data, std::size_t size)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return OpenFailure(path);
    if (std::fwrite(data, 1, size, file.get()) != size || std::fflush(file.get()) != 0)
        return WriteFailure(path);
    return {};
}

} // namespace vk::data
