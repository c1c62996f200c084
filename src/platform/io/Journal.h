// Lines for the journal. systemd names the stream it gives a service as "device:inode" in
// JOURNAL_STREAM; a descriptor is that stream when it is that very file (a program started from the
// service's shell, or with its output redirected, is not). There a line may start with the sd-daemon
// priority prefix ("<3>"), which journald takes off and keeps as the line's priority; everywhere
// else lines stay plain.
#pragma once

#include <string>

namespace qor::platform {

// The sd-daemon priorities a line can carry.
enum class JournalPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether `fd` is the journal stream systemd gave this process.
bool IsJournalStream(int fd);
// "<N>" for a line written to `fd` when it is the journal stream, else "".
std::string JournalPrefix(int fd, JournalPriority priority);

}  // namespace qor::platform
