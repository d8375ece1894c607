/*
 * Guards the station's own files against a folder or path that another user could tamper with.
 * SharedFolderProblem checks a folder's owner and write bits with stat. OpenOwnFile opens a path
 * but refuses symbolic links and anything that is not a regular file. WriteOwnFile passes a
 * whole-file write to WriteOwnFileReplacing and turns its error text into a FileResult.
 */
#include "data/OwnFiles.h"

#include "core/Format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vk::data {

std::string SharedFolderProblem(const std::string& folder, uid_t user)
{
    struct stat status {};
    // A missing folder is not a problem: stat fails with ENOENT, and the empty result lets the
    // caller create the folder.
    if (::stat(folder.c_str(), &status) != 0)
        return errno == ENOENT ? std::string() : "cannot check \"" + folder + "\": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return "\"" + folder + "\" is not a folder";
    // Ownership is checked before the mode, so a folder owned by another user is reported as such
    // even when others can also write it.
    if (status.st_uid != user && status.st_uid != 0)
        return core::Format("\"%s\" belongs to another user (uid %u); the station keeps its own files "
                            "only in a folder of its user's or root's",
            folder.c_str(), static_cast<unsigned>(status.st_uid));
    // Example: mode 0775 has S_IWGRP set and names "its group", 0757 names "every user", and 0755
    // passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return core::Format("\"%s\" can be written by %s (mode %04o); the station keeps its own files "
                            "only in a folder no other user can write: chmod go-w it, or choose "
                            "another folder",
            folder.c_str(), (status.st_mode & S_IWOTH) != 0 ? "every user" : "its group",
            static_cast<unsigned>(status.st_mode & 07777));
    return {};
}

int OpenOwnFile(const std::string& path, int flags, mode_t mode, std::string& error)
{
    // With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a link, which the
    // message below singles out; O_NONBLOCK keeps the open of a FIFO from waiting.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        error = errno == ELOOP
            ? "\"" + path + "\" is a symbolic link: the station never writes its own files through a link; remove it"
            : "Cannot open file \"" + path + "\": " + std::strerror(errno);
        return -1;
    }
    struct stat status {};
    // fstat checks the object that was actually opened, not whatever the name points to by then.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = "\"" + path + "\" is not a regular file: the station writes its own files only as files; remove it";
        return -1;
    }
    // A regular file: nothing to wait for, so reads and writes may block again.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileResult WriteOwnFile(const std::string& path, const void* data, std::size_t size)
{
    // An empty error string from the replacing write means success.
    const std::string error = WriteOwnFileReplacing(path, { static_cast<const std::uint8_t*>(data), size });
    if (error.empty())
        return {};
    return FileResult::Failed("Cannot write file \"" + path + "\": " + error);
}

} // namespace vk::data
