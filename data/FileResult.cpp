#include "data/FileResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "cannot create \"" + temporary + "\": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return "cannot write \"" + temporary + "\": " + error;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        const std::string error = std::strerror(synced ? errno : syncError);
        ::unlink(temporary.c_str());
        return "cannot write \"" + temporary + "\": " + error;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return "cannot replace \"" + path + "\": " + error;
    }
    return {};
}

FileResult WriteWholeFile(const std::string& path, const void* data, std::size_t size)
{
    const std::string error = WriteFileReplacing(path, { static_cast<const std::uint8_t*>(data), size });
    if (error.empty())
        return {};
    return FileResult::Failed("Cannot write file \"" + path + "\": " + error);
}

} // namespace vk::data
