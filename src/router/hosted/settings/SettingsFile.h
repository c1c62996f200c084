// The settings file several controls of one process (and other processes) share: every read sees
// the file as it is now, every write re-reads the file under a lock, changes its keys and replaces
// the file atomically before it returns, so a write by one never loses another's.
//
// A missing file reads as empty and is created by the first write. A file that cannot be read (a
// directory, a device, a FIFO, too large, no permission) or that holds no settings at all reads as
// empty; it is never overwritten, so nothing a person put there is lost, and the write fails. Each
// problem is reported once to `onError` until it goes away, and once per process on standard error.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "router/hosted/settings/IniDocument.h"

namespace qor::router {

class SettingsFile {
 public:
  static constexpr std::size_t kMaxSize = 4u << 20;

  explicit SettingsFile(std::string path = {}) : path_(std::move(path)) {}
  void SetPath(std::string path);
  const std::string& Path() const { return path_; }

  // The file as it is now (read again only when it changed); empty when there is none.
  const IniDocument& Document();
  std::optional<std::string> Read(std::string_view dotted) { return Document().Get(dotted); }

  // Under the file's lock: read it afresh, apply `edit`, replace the file. False (reported) when the
  // file cannot be written or is not a settings file.
  bool Edit(const std::function<void(IniDocument&)>& edit);
  bool Write(std::string_view dotted, std::string_view value) {
    return Edit([&](IniDocument& d) { d.Set(dotted, value); });
  }

  // Receives each problem's text once.
  std::function<void(const std::string&)> onError;

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
      return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };
  // Reads the file; on a problem `why` says what and the document is empty. `missing` when the file
  // does not exist (not a problem).
  IniDocument Load(std::string& why, bool& missing, Stamp& stamp) const;
  void Report(const std::string& text);

  std::string path_;
  IniDocument cached_;
  std::optional<Stamp> stamp_;
  std::string lastReport_;
};

}  // namespace qor::router
