#pragma once

#include <cstddef>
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
FileResult WriteFailure(const std::string& path);

// Reads a whole file into bytes.
FileResult ReadWholeFile(const std::string& path, std::string& contents);

// Creates or truncates the file and writes the bytes; the error names the
// file and the reason when the file system refused.
FileResult WriteWholeFile(const std::string& path, const void* data, std::size_t size);

} // namespace vk::data
