#include "data/FileResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <stdlib.h>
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

// The file a path ends at after every symbolic link on the way, including
// links that name a file not yet made; a loop of links stops after as many
// steps as the kernel allows and leaves the path as it got.
std::string FollowLinks(const std::string& path)
{
    std::filesystem::path at(path);
    std::error_code error;
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(at, error); ++hop) {
        const std::filesystem::path next = std::filesystem::read_symlink(at, error);
        if (error)
            break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at.string();
}

// 0666 less the process's umask, as open(O_CREAT, 0666) would create it.
// The umask can only be read by setting it: it is put back at once.
mode_t NewFileMode()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    errno = code;
    return synced;
}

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

namespace {

// Replaces target (no link) with bytes through a temporary file beside it,
// in the folder the rename happens in.
std::string ReplaceFile(const std::string& target, std::span<const std::uint8_t> bytes)
{
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    // Each save gets a name of its own, so two programs saving the same file
    // at once never write into one temporary file.
    std::string temporary
        = (folder / ("." + std::filesystem::path(target).filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return "cannot create a temporary file in \"" + (folder.empty() ? "." : folder.string())
            + "\": " + std::strerror(errno);
    auto fail = [&](const std::string& what, int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return what + ": " + std::strerror(code);
    };
    // The replacement keeps the mode of the file it replaces; a new file
    // gets the mode any other new file of this process would get.
    struct stat existing = {};
    const mode_t mode
        = ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : NewFileMode();
    if (::fchmod(fd, mode) != 0)
        return fail("cannot give the new \"" + target + "\" its mode", errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("cannot write \"" + target + "\"", n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail("cannot write \"" + target + "\"", errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return "cannot write \"" + target + "\": " + std::strerror(code);
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return "cannot replace \"" + target + "\": " + std::strerror(code);
    }
    // The rename itself lasts through a power cut only once the folder that
    // holds it is on the disk.
    if (!SyncFolder(folder.empty() ? "." : folder.string()))
        return "cannot flush the folder of \"" + target + "\" to the disk: " + std::strerror(errno);
    return {};
}

} // namespace

std::string WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // A link is followed to the file it names, so the save replaces that
    // file and the link stays a link.
    return ReplaceFile(FollowLinks(path), bytes);
}

std::string WriteOwnFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return "\"" + path
            + "\" is a symbolic link: the station writes its own files only as files of their "
              "own, never through a link; remove the link and try again";
    return ReplaceFile(path, bytes);
}

FileResult WriteWholeFile(const std::string& path, const void* data, std::size_t size)
{
    const std::string error = WriteFileReplacing(path, { static_cast<const std::uint8_t*>(data), size });
    if (error.empty())
        return {};
    return FileResult::Failed("Cannot write file \"" + path + "\": " + error);
}

} // namespace vk::data
