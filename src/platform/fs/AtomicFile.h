// Whole-file reading and atomic replacement.
#pragma once

#include <string>
#include <string_view>

namespace qor::platform {

// Throws std::runtime_error naming the file and the reason.
std::string ReadWholeFile(const std::string& path);
// Writes a temporary file beside the target, flushes it and renames it over the target, so readers
// see the old or the new content, never a part. Keeps the permissions of the file it replaces.
// Throws std::runtime_error naming the file and the reason.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace qor::platform
