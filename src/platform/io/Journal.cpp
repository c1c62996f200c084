/*
 * Matches a descriptor's device and inode against systemd's JOURNAL_STREAM pair and, on a match,
 * gives lines the priority's number as a prefix.
 */
#include "platform/io/Journal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace qor::platform {

bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  unsigned long long device = 0, inode = 0;
  // Both numbers must parse, or the descriptor is not taken as the journal.
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st{};
  return ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::string JournalPrefix(int fd, JournalPriority priority) {
  if (!IsJournalStream(fd)) return {};
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

}  // namespace qor::platform
