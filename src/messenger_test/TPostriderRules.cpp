/*
 * Holds the test program's rules that need no window: reading and range-checking integers, parsing
 * the command line into start options, and building the log lines, the counters line and the
 * reason a listener could not open. EventTally counts each messenger event and returns the log
 * entry for it, so the dialog only adds that entry and shows the counts. ParseCommandLine stops at
 * the first wrong argument, or at --help or --version, and leaves the rest unread.
 */
#include "messenger_test/TPostriderRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "messenger/Address.h"

namespace qor::tpostrider {

const char* const kUsage =
    "usage: TPostrider [--local ADDR] [--remote ADDR] [--timeout S] [--echo] [--message TEXT]\n"
    "                  [--autosend MS] [--tls-cert FILE --tls-key FILE --tls-ca FILE]\n"
    "       TPostrider --help | --version\n"
    "The messenger test program. Each option sets its field at start as if typed:\n"
    "  --local ADDR     Me: the address to listen on, computer:port or :port (default 127.0.0.1:7700)\n"
    "  --remote ADDR    Remote: where messages go, computer:port (default 127.0.0.1:7701)\n"
    "  --timeout S      Timeout: seconds to wait for an acknowledgement, 1 to 1000 (default 60)\n"
    "  --echo           tick \"Echo received message\": send every received command on\n"
    "  --message TEXT   the message string that Send and Autosend send\n"
    "  --autosend MS    set the Period in milliseconds and tick Autosend\n"
    "  --tls-cert FILE --tls-key FILE --tls-ca FILE\n"
    "                   TLS for the messenger (all three or none): this end's certificate chain and\n"
    "                   key, and the CA bundle the other ends' certificates must chain to\n"
    "Every line the log gets is written to standard output too, as LEVEL<TAB>SENDER<TAB>DESCRIPTION,\n"
    "and the counters as one line when the program ends. SIGTERM, SIGINT and SIGHUP close it.\n";

// Accepts plain decimal digits only, with no sign or spaces, and returns nullopt on empty text.
// The limit of 10 digits keeps the int64 sum from overflowing, since 9999999999 fits. The check
// below then refuses anything past int32: "2147483648" gives nullopt.
std::optional<int32_t> ReadInteger(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool TimeoutInRange(int32_t seconds) { return seconds >= kMinTimeout && seconds <= kMaxTimeout; }

std::string RangeMessage(int32_t low, int32_t high) {
  return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

// A period below kMinPeriodMs is raised to it; any larger period passes unchanged.
int32_t TimerInterval(int32_t periodMs) { return periodMs < kMinPeriodMs ? kMinPeriodMs : periodMs; }

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // Marks the line Wrong with its error and returns a copy, so each failing check can return it
  // directly.
  auto wrong = [&line](std::string error) {
    line.action = CommandLine::Action::Wrong;
    line.error = std::move(error);
    return line;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only an argument starting with "--" may carry "=value". "--timeout=60" splits into the name
    // "--timeout" and the value "60", and "--message=" gives an empty value.
    if (name.rfind("--", 0) == 0) {
      if (std::size_t eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
    }
    // Help and version win over every argument after them, but not over a wrong one before them.
    if (name == "--help" || name == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (name == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    if (name == "--echo") {
      if (inlineValue) return wrong("option --echo takes no value");
      line.options.echo = true;
      continue;
    }
    // Every name left after this check takes a value. Any other argument is an unknown option if
    // it starts with '-', or a stray argument if not.
    if (name != "--local" && name != "--remote" && name != "--timeout" && name != "--message" &&
        name != "--autosend" && name != "--tls-cert" && name != "--tls-key" && name != "--tls-ca")
      return wrong(name.rfind('-', 0) == 0 ? "unknown option " + name : "unexpected argument '" + name + "'");
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else {
      // Without "=", the next argument is taken as the value even if it looks like an option:
      // "--message --echo" makes "--echo" the message.
      if (i + 1 >= args.size()) return wrong("option " + name + " needs a value");
      value = args[++i];
    }
    // A repeated option overwrites its earlier value, so the last one wins.
    if (name == "--local") {
      if (messenger::NormalizeComputerAndPort(value).empty())
        return wrong("--local '" + value + "' is not computer:port or :port with a port from 1 to 65535");
      line.options.local = value;
    } else if (name == "--remote") {
      std::string computer;
      uint16_t port = 0;
      if (!messenger::ParseComputerAndPort(value, computer, port))
        return wrong("--remote '" + value + "' is not computer:port with a port from 1 to 65535");
      line.options.remote = value;
    } else if (name == "--timeout") {
      std::optional<int32_t> seconds = ReadInteger(value);
      if (!seconds || !TimeoutInRange(*seconds))
        return wrong("--timeout '" + value + "' is not a whole number of seconds from " + std::to_string(kMinTimeout) +
                     " to " + std::to_string(kMaxTimeout));
      line.options.timeout = seconds;
    } else if (name == "--tls-cert" || name == "--tls-key" || name == "--tls-ca") {
      // An empty file name is refused here because the count below treats an empty name as an
      // option not given.
      if (value.empty()) return wrong("option " + name + " needs a file");
      (name == "--tls-cert" ? line.options.tlsCert : name == "--tls-key" ? line.options.tlsKey : line.options.tlsCa) =
          value;
    } else if (name == "--autosend") {
      std::optional<int32_t> ms = ReadInteger(value);
      // ReadInteger already rules out negatives, so this refuses only 0.
      if (!ms || *ms < 1) return wrong("--autosend '" + value + "' is not a whole number of milliseconds from 1");
      line.options.autosendMs = ms;
    } else {
      line.options.message = value;
    }
  }
  // Each bool counts as 0 or 1, giving the number of TLS files named. For example, --tls-cert and
  // --tls-key alone give 2, which is refused.
  const int tls = !line.options.tlsCert.empty() + !line.options.tlsKey.empty() + !line.options.tlsCa.empty();
  if (tls != 0 && tls != 3) return wrong("TLS takes all three of --tls-cert, --tls-key and --tls-ca, or none of them");
  return line;
}

// Builds the text of the ack and error lines. The dialog measures this text with the widest id and
// times to size its log column.
std::string OutcomeText(int32_t id, int32_t msQueue, int32_t msNet) {
  char text[96];
  std::snprintf(text, sizeof text, "MsQueue : %d [ms] MsNet : %d [ms] id = %d", msQueue, msNet, id);
  return text;
}

// Uses level 1 for received, 2 for acks, -1 for errors and 0 for queue warnings; the dialog's log
// filter shows all four.
LogEntry EventTally::Receive(const std::string& from, const std::string& command) {
  ++counters_.received;
  return {1, from, command};
}

LogEntry EventTally::MessageAck(int32_t id, int32_t msQueue, int32_t msNet) {
  ++counters_.acknowledged;
  return {2, "OnAck", OutcomeText(id, msQueue, msNet)};
}

LogEntry EventTally::MessageError(int32_t id, int32_t msQueue, int32_t msNet) {
  ++counters_.errors;
  return {-1, "OnError", OutcomeText(id, msQueue, msNet)};
}

LogEntry EventTally::QueueSize(const std::string& computerAndPort, int32_t queueSize) {
  ++counters_.queueWarnings;
  return {0, computerAndPort, "OnQueueSize = " + std::to_string(queueSize)};
}

// error is what a probe of the port returned, 0 when the port could be opened. The dialog also
// passes 0 when the address does not normalize, so a bad address is checked first.
std::string CannotListenLine(std::string_view address, int error) {
  const std::string normalized = messenger::NormalizeComputerAndPort(address);
  std::string why;
  if (normalized.empty())
    why = "not an address; write :PORT or COMPUTER:PORT with a port from 1 to 65535";
  else if (error == EADDRINUSE)
    why = "port " + normalized.substr(normalized.find(':') + 1) + " is in use";
  else if (error != 0)
    why = std::strerror(error);
  else
    why = "the messenger could not open the port, which is free now";
  return "cannot listen at " + std::string(address) + ": " + why;
}

// Builds the single line the usage text says is written when the program ends.
std::string CountersLine(const Counters& c) {
  return "Recv=" + std::to_string(c.received) + " Sent=" + std::to_string(c.sent) +
         " Ack=" + std::to_string(c.acknowledged) + " Error=" + std::to_string(c.errors) +
         " QueueWarning=" + std::to_string(c.queueWarnings);
}

}  // namespace qor::tpostrider
