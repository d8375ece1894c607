#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vk::data {

// Outcome of opening, reading or writing a file: error holds the text the
// operator sees when the file system refused.
struct FileResult
{
    bool ok = true;
    std::string error;

    static FileResult Failed(std::string text) { return { false, std::move(text) }; }
};

// The operator's text for a file that could not be opened or read, from
// errno: "Cannot open file "<path>": <reason>".
FileResult OpenFailure(const std::string& path);
FileResult ReadFailure(const std::string& path);

// Reads a whole file into bytes.
FileResult ReadWholeFile(const std::string& path, std::string& contents);

// Writes bytes to path through a temporary file of a unique name in the
// same folder that replaces the target only once it is complete and synced
// (the folder is synced after the rename), so a failed or interrupted save
// leaves the previous file as it was. A symbolic link is followed: the file
// it names is replaced and the link stays. A replaced file keeps its mode.
// Returns an error text, empty on success.
std::string WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

// The same for the station's own files (data/OwnFiles.h): a path that is a
// symbolic link is refused, never followed, so a link another user planted
// cannot point the write at a file of theirs.
std::string WriteOwnFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

// The same, for callers that report a FileResult: the error names the file
// and the reason.
FileResult WriteWholeFile(const std::string& path, const void* data, std::size_t size);

} // namespace vk::data
