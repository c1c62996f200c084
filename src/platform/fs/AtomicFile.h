// Whole-file reading and atomic replacement.
#pragma once

#include <string>
#include <string_view>

namespace qor::platform {

// Reads a regular file; anything else (a directory, a device, a pipe) is refused, since it has no
// whole content to read. Throws std::runtime_error naming the file and the reason.
std::string ReadWholeFile(const std::string& path);
// Writes a temporary file beside the target, flushes it and renames it over the target, so readers
// see the old or the new content, never a part. A symbolic link is followed: the file it points to is
// replaced (beside itself) and the link stays. Keeps the permissions, and where it may, the owner
// and group, of the file it replaces. Refuses a target that is not a regular file or that this
// process may not write. Throws std::runtime_error naming the file and the reason.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace qor::platform
