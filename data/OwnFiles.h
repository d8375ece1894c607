#pragma once

#include "data/FileResult.h"

#include <string>
#include <sys/types.h>

namespace vk::data {

// The station's own files (the result file, the trace, the ledger
// database, the log) live in the program directory and the log folder. As
// ssh refuses a ~/.ssh that others can write, the station refuses such a
// folder: another user could plant a link there that turns the station's
// next write against a file of theirs, or replace the records.

// Why folder may not hold the station's own files: it is not a folder, it
// belongs to neither user nor root, or its group or others may write it (a
// sticky world-writable folder such as /tmp too: others may create names
// in it). Empty when it may, and for a folder that does not exist yet (the
// station makes it as its own).
std::string SharedFolderProblem(const std::string& folder, uid_t user);

// Opens path (flags as for open(2), O_CREAT with mode) without following
// a symbolic link as its last part, without waiting on a FIFO or a device,
// and only when it is a regular file; -1 with error naming the path and the
// reason otherwise. The descriptor is blocking and close-on-exec.
int OpenOwnFile(const std::string& path, int flags, mode_t mode, std::string& error);

// WriteWholeFile for the station's own files: a link at path is refused.
FileResult WriteOwnFile(const std::string& path, const void* data, std::size_t size);

} // namespace vk::data
