// QorRelay's own settings, the keys of its section ("QorRelay", or "ROOT.QorRelay" under a root), as
// one plain value: read from the settings file, changed by the window or the command interface,
// written back. The relay acts on it and the window shows it; neither keeps a copy of its own.
//
// Saving writes only what changed since the settings were read (or last saved) and what the file
// lacks: a key someone edited in the file meanwhile keeps the value they gave it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "router/RouterCore.h"

namespace qor::router {

// The settings file as the relay reads and writes its keys (dotted: "A.B.C" is key C of [A.B]),
// with the file's own rules for what a flag or a number is.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  virtual bool Exists(const std::string& key) = 0;
  virtual std::string ReadString(const std::string& key, const std::string& fallback) = 0;
  virtual bool ReadBool(const std::string& key, bool fallback) = 0;
  virtual int ReadInteger(const std::string& key, int fallback) = 0;
  virtual void WriteString(const std::string& key, const std::string& value) = 0;
};

struct RelaySettings {
  static constexpr int kDesignWidth = 532, kDesignHeight = 700;

  std::string applicationName = "QorRelay";
  bool activateAppName = false;
  Input input = Input::None;  // RS-232 or TCP/IP in (one at most); none before a file is read
  bool activateOut = false;
  bool activateCmdInt = false;
  bool routeWithoutInfo = true;
  bool routeResponses = false;
  bool sendUnknownResponse = false;
  bool confirmClose = true;
  // The window's place and size (kept while no window shows them).
  int x = 0, y = 0, width = kDesignWidth, height = kDesignHeight;
  // Limits against floods, and the stop grace: read only (a hand edit), never written.
  int maxCommandsPerPacket = 64;
  int maxAnswersPerSecond = 20;
  int maxInputPacketsPerSecond = 1000;
  int stopGraceSeconds = 5;
  // The metrics page's address ("[ROOT.]Metrics.ListenAddress"): read only.
  std::string metricsAddress;

  // The section of the relay's keys under `root`.
  static std::string Section(const std::string& root);
  // Read from the file: a missing key takes its default, a number out of range the nearest end.
  static RelaySettings Read(ISettingsStore& store, const std::string& root);
  // The keys saving writes, each as the file writes it, in the file's order.
  std::vector<std::pair<std::string, std::string>> Pairs(const std::string& root) const;

  bool operator==(const RelaySettings&) const = default;
};

// What the file held when last read or written, so that a save writes only what changed.
class RelaySettingsFile {
 public:
  // The settings as just read (or saved) under `root`: nothing of them needs writing.
  void Loaded(const RelaySettings& settings, const std::string& root);
  // What the file held then (a window made later takes its place and size as held too).
  RelaySettings& Held() { return held_; }
  // Writes what changed since, and what the file lacks; then the written state is the held one.
  void Save(ISettingsStore& store, const RelaySettings& settings, const std::string& root);

 private:
  RelaySettings held_;
  std::string root_;
  bool read_ = false;
};

}  // namespace qor::router
