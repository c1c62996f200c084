/*
 * Reads the relay's section of the settings file into one RelaySettings value, turns that value
 * back into the key/value pairs saving writes, and writes back only the keys that need it. Read
 * and Pairs build their key names the same way, from Section. RelaySettingsFile holds the settings
 * as last read or saved. Loaded must be called after a read for Save to skip the unchanged keys;
 * without it, Save writes every key.
 */
#include "router/RelaySettings.h"

#include <algorithm>
#include <map>

namespace qor::router {

// Section("") gives "QorRelay" and Section("ROOT") gives "ROOT.QorRelay".
std::string RelaySettings::Section(const std::string& root) { return root.empty() ? "QorRelay" : root + ".QorRelay"; }

RelaySettings RelaySettings::Read(ISettingsStore& t, const std::string& root) {
  const std::string p = Section(root);
  RelaySettings s;
  // RS-232 is the input unless the file says otherwise; TCP/IP in, when on, wins (one input at most).
  const bool rs232 = t.Exists(p + ".ActivateRS232") ? t.ReadBool(p + ".ActivateRS232", true) : true;
  const bool tcp = t.ReadBool(p + ".ActivateTCPIPIn", false);
  // TCP/IP in wins when both flags are on. With both off, or RS-232 explicitly false and TCP/IP
  // off, there is no input at all.
  s.input = tcp ? Input::Tcp : rs232 ? Input::Serial : Input::None;
  s.activateOut = t.ReadBool(p + ".ActivateTCPIPOut", false);
  s.activateCmdInt = t.ReadBool(p + ".ActivateTCPIPCmdInt", false);
  s.routeWithoutInfo =
      t.Exists(p + ".RouteMsgWORoutingInfo") ? t.ReadBool(p + ".RouteMsgWORoutingInfo", true) : true;
  s.routeResponses = t.ReadBool(p + ".RouteResponseMsg", false);
  s.sendUnknownResponse = t.ReadBool(p + ".SendUnknownCmdResponse", false);
  s.confirmClose = t.Exists(p + ".ConfirmClose") ? t.ReadBool(p + ".ConfirmClose", true) : true;
  s.applicationName = t.ReadString(p + ".ApplicationName", "QorRelay");
  s.activateAppName = t.ReadBool(p + ".ActivateAppName", false);
  // Limits against floods (no key: the defaults; a value out of range is taken to the nearest end).
  s.maxCommandsPerPacket = std::clamp(t.ReadInteger(p + ".MaxCommandsPerPacket", 64), 1, 100000);
  s.maxAnswersPerSecond = std::clamp(t.ReadInteger(p + ".MaxAnswersPerSecond", 20), 1, 100000);
  // The lower end here is 0, not 1, because the router reads 0 as "no limit" on the input.
  s.maxInputPacketsPerSecond = std::clamp(t.ReadInteger(p + ".MaxInputPacketsPerSecond", 1000), 0, 100000);
  // Within the unit's TimeoutStopSec (30 s), with room for saving and closing.
  s.stopGraceSeconds = std::clamp(t.ReadInteger(p + ".StopGraceSeconds", 5), 0, 25);
  // This key lies outside the relay's section: root "R" gives "R.Metrics.ListenAddress", and an
  // empty root gives "Metrics.ListenAddress".
  s.metricsAddress = t.ReadString((root.empty() ? "" : root + ".") + "Metrics.ListenAddress", "");
  s.y = t.ReadInteger(p + ".YPos", 0);
  s.x = t.ReadInteger(p + ".XPos", 0);
  s.width = t.ReadInteger(p + ".Width", kDesignWidth);
  s.height = t.ReadInteger(p + ".Height", kDesignHeight);
  return s;
}

std::vector<std::pair<std::string, std::string>> RelaySettings::Pairs(const std::string& root) const {
  const std::string p = Section(root);
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  // The flood limits, the stop grace and the metrics address are left out, so saving never writes
  // them. The one input becomes two flags, and Input::None writes both as "false".
  return {{p + ".ApplicationName", applicationName},
          {p + ".ActivateAppName", flag(activateAppName)},
          {p + ".ActivateTCPIPIn", flag(input == Input::Tcp)},
          {p + ".ActivateTCPIPOut", flag(activateOut)},
          {p + ".ActivateTCPIPCmdInt", flag(activateCmdInt)},
          {p + ".ActivateRS232", flag(input == Input::Serial)},
          {p + ".RouteMsgWORoutingInfo", flag(routeWithoutInfo)},
          {p + ".RouteResponseMsg", flag(routeResponses)},
          {p + ".SendUnknownCmdResponse", flag(sendUnknownResponse)},
          {p + ".ConfirmClose", flag(confirmClose)},
          {p + ".XPos", std::to_string(x)},
          {p + ".YPos", std::to_string(y)},
          {p + ".Width", std::to_string(width)},
          {p + ".Height", std::to_string(height)}};
}

void RelaySettingsFile::Loaded(const RelaySettings& settings, const std::string& root) {
  held_ = settings;
  root_ = root;
  read_ = true;
}

void RelaySettingsFile::Save(ISettingsStore& store, const RelaySettings& settings, const std::string& root) {
  // Until Loaded has run this map stays empty, so every key counts as new and is written.
  std::map<std::string, std::string> held;
  if (read_)
    for (auto& [key, value] : held_.Pairs(root_)) held.emplace(std::move(key), std::move(value));
  for (const auto& [key, value] : settings.Pairs(root)) {
    auto it = held.find(key);
    // A key is written when it is new, when its value differs from the held one, or when the file
    // lacks it. If the root changed since the load, no held key matches, so every key is written.
    if (it == held.end() || it->second != value || !store.Exists(key)) store.WriteString(key, value);
  }
  // Once the keys are written, the saved settings become the held ones, so the next save compares
  // against them.
  Loaded(settings, root);
}

}  // namespace qor::router
