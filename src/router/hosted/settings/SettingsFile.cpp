/*
 * Reads and writes one ini file that several controls and processes share. Document keeps the
 * parsed file in cached_ and reads it again only when stat reports a device, inode, size or
 * modification time that differs from stamp_. Edit takes an exclusive flock on the file's folder,
 * reloads the file through Load, applies the caller's change and replaces the file with
 * WriteFileAtomically. It then refreshes the cache and the stamp, so the next Document call does
 * not read the file again. Problems go through Report, which holds back repeats.
 */
#include "router/hosted/settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "platform/fs/AtomicFile.h"

namespace qor::router {

namespace {

std::string Folder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // e.g. "cfg/app.ini" gives "cfg", "/app.ini" gives "/", and "app.ini" gives the current folder.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive lock over the file's folder for one read-change-write: the file itself is replaced
// by each write, so a lock on it would not be seen by the next writer.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path) : fd_(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // When the folder cannot be opened, fd_ is negative and no lock is taken; flock is tried again
    // only when a signal interrupts it.
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace

void SettingsFile::SetPath(std::string path) {
  if (path == path_) return;
  path_ = std::move(path);
  // The cache, stamp and last report belong to the old path, so the new file is read, and its
  // problems reported, afresh.
  cached_ = IniDocument();
  stamp_.reset();
  lastReport_.clear();
}

IniDocument SettingsFile::Load(std::string& why, bool& missing, Stamp& stamp) const {
  missing = false;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    // A missing file is not a problem: why stays empty and the caller gets an empty document.
    missing = errno == ENOENT;
    if (!missing) why = "cannot read the settings file " + path_ + ": " + std::strerror(errno);
    return {};
  }
  // The stamp is filled before the type and size checks, but callers use it only when why is
  // empty.
  stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (!S_ISREG(st.st_mode)) {
    why = "the settings file " + path_ + " is not a regular file";
    return {};
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxSize) {
    why = "the settings file " + path_ + " is larger than " + std::to_string(kMaxSize >> 20) + " MB";
    return {};
  }
  std::string text;
  try {
    text = platform::ReadWholeFile(path_);
  } catch (const std::exception& e) {
    why = e.what();
    return {};
  }
  // Checked again on the text actually read, since the file may have grown after stat; kMaxSize >>
  // 20 is 4, giving "4 MB".
  if (text.size() > kMaxSize) {
    why = "the settings file " + path_ + " is larger than " + std::to_string(kMaxSize >> 20) + " MB";
    return {};
  }
  if (text.find('\0') != std::string::npos) {
    why = "the settings file " + path_ + " holds binary data (not an ini file)";
    return {};
  }
  IniDocument doc = IniDocument::Parse(text);
  // A file of nothing but spaces, tabs and line endings is valid and empty; one with text but no
  // section or entry, only comments say, is refused.
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank && !doc.HasContent()) {
    why = "the settings file " + path_ + " holds no settings (not an ini file)";
    return {};
  }
  return doc;
}

void SettingsFile::Report(const std::string& text) {
  // lastReport_ stops onError from hearing the same text twice in a row from this object; the
  // static set below is shared by every SettingsFile in the process.
  if (text == lastReport_) return;
  lastReport_ = text;
  // Several controls share a file: standard error says each problem once for them all.
  static std::set<std::string> said;
  if (said.insert(text).second) std::fprintf(stderr, "settings: %s\n", text.c_str());
  if (onError) onError(text);
}

const IniDocument& SettingsFile::Document() {
  // With no path there is nothing to read, so an empty document is returned each time.
  if (path_.empty()) {
    cached_ = IniDocument();
    return cached_;
  }
  struct stat st {};
  if (stamp_ && ::stat(path_.c_str(), &st) == 0 &&
      *stamp_ == Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim})
    return cached_;
  std::string why;
  bool missing = false;
  Stamp stamp;
  cached_ = Load(why, missing, stamp);
  if (!why.empty()) {
    stamp_.reset();
    Report(why + "; using defaults");
  } else {
    // A missing file keeps no stamp, so each call stats and loads it again until the file exists.
    stamp_ = missing ? std::nullopt : std::optional<Stamp>(stamp);
    if (!missing && !cached_.UnreadLines().empty())
      Report("the settings file " + path_ + " has lines that are not settings (line " +
             std::to_string(cached_.UnreadLines().front()) + " and " +
             std::to_string(cached_.UnreadLines().size() - 1) + " more); they are ignored and kept");
  }
  return cached_;
}

bool SettingsFile::Edit(const std::function<void(IniDocument&)>& edit) {
  if (path_.empty()) return false;
  // The lock is held until return, covering the reload, the edit callback and the replacement.
  FolderLock lock(path_);
  std::string why;
  bool missing = false;
  Stamp stamp;
  IniDocument doc = Load(why, missing, stamp);
  // A file that cannot be read or holds no settings is never overwritten.
  if (!why.empty()) {
    Report("a setting was not saved: " + why);
    return false;
  }
  const std::string before = missing ? std::string() : doc.Text();
  edit(doc);
  std::string after = doc.Text();
  // An unchanged existing file is not rewritten; a missing file is always written, even when
  // empty, so the first Edit creates it.
  if (!missing && after == before) return true;
  try {
    platform::WriteFileAtomically(path_, after);
  } catch (const std::exception& e) {
    Report(std::string("a setting was not saved: ") + e.what());
    return false;
  }
  // A successful write clears the last report, so a later failure with the same text is reported
  // again.
  lastReport_.clear();
  cached_ = std::move(doc);
  struct stat st {};
  // The stamp is taken after the write, so the next Document call matches it and keeps the cache.
  if (::stat(path_.c_str(), &st) == 0)
    stamp_ = Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  else
    stamp_.reset();
  return true;
}

}  // namespace qor::router
