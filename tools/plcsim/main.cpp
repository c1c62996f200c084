// plcsim: plays a PLC on a serial line, or watches one, and shows frames rather than bytes. Frames
// are gathered, checked and decoded by the serial link control's own protocol core, so what plcsim
// prints is what the control makes of the same bytes.
//   plcsim pty [OPTIONS] [--map N] [--script FILE]   a pseudo-terminal pair; plays the PLC on it
//   plcsim monitor DEVICE [OPTIONS] [--params TEXT]  prints the frames that arrive on a line
//   plcsim map N DEVICE / plcsim unmap N             port number N to a device, in the registry
// Exit status: 0 done, 1 a failure (an expected answer that did not come, a line that went away),
// 2 a wrong command line or script, 128 + N when signal N ended it.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../ToolCommon.h"
#include "platform/fs/RegularFile.h"
#include "platform/registry/Registry.h"
#include "platform/serial/ComPort.h"
#include "platform/text/AnsiText.h"
#include "platform/text/LocaleText.h"
#include "serial_link/PortParametres.h"
#include "serial_link/SerialLinkCore.h"
#include "support/StrUtil.h"

using namespace qor;
using namespace qor::serial;

namespace {

constexpr const char* kUsage =
    "usage: plcsim pty [OPTIONS] [--map N] [--script FILE]\n"
    "       plcsim monitor DEVICE [OPTIONS] [--params TEXT]\n"
    "       plcsim map N DEVICE\n"
    "       plcsim unmap N\n"
    "       plcsim --help | --version\n"
    "  pty      makes a pseudo-terminal pair, prints the device a port number can be mapped to, then\n"
    "           sends each line of standard input as one framed command (until its end) and prints\n"
    "           every frame that arrives, decoded, with a time stamp\n"
    "  monitor  prints the frames that arrive on DEVICE (a path, or a port number such as COM3)\n"
    "  map      maps port number N (1 to 255) to DEVICE, an absolute path, in the registry\n"
    "           (HKEY_LOCAL_MACHINE: the machine's file)\n"
    "  unmap    removes the mapping of port number N, and with it any line of the registry file\n"
    "           that cannot be read\n"
    "OPTIONS:\n"
    "  --protocol N     framing 1 to 5 (default 1): 1 <STX><Data><ETX>, 2 with checksum,\n"
    "                   3 <SOH><STX><Data><ETX>, 4 <STX><Data><ETX><CR>, 5 <Data><CR>\n"
    "  --checksum       checksums on whatever the protocol says\n"
    "  --separator C    the field separator (default ;)\n"
    "  --timeout S      seconds before an unfinished frame is reported (default 20)\n"
    "  --map N          (pty) maps port number N (1 to 255) to the pair while plcsim runs\n"
    "  --script FILE    (pty) plays FILE instead of standard input: a command per line, and\n"
    "                   'wait S', 'expect TEXT', 'timeout S' (for the expects after it), 'send TEXT';\n"
    "                   exits 1 when an expected answer does not come, 2 when a line of the script\n"
    "                   is wrong\n"
    "  --params TEXT    (monitor) the line's parameter string (default 9600;8;pNone;1)\n"
    "  -h, --help       this text\n"
    "A line is sent as it stands: a serial line carries no addresses, so destination=COMPUTER:PORT:\n"
    "means nothing here (the far side reads it as a name=value field; QorRelay picks stations from\n"
    "its routing table, and ignores a packet that holds only name=value fields).\n"
    "Exit status: 0 done, 1 failed, 2 a wrong command line or script, 128 + N ended by signal N.\n";

// Port numbers, in `map`, `unmap`, `--map` and `monitor COMn` alike.
constexpr int kHighestPort = 255;

const platform::ToolText& Text() {
  static const platform::ToolText text("plcsim");
  return text;
}

std::string Now() {
  return QTime::currentTime().toString("HH:mm:ss.zzz").toStdString();
}

void Line(const std::string& ansi) {
  std::fputs((Text().Out(ansi) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Complain(const std::string& ansi) {
  std::fputs(("plcsim: " + Text().Out(ansi) + "\n").c_str(), stderr);
}

// A wrong command line: the problem (already said, or given here) and where to read more, exit 2.
int TryHelp() {
  std::fputs("Try 'plcsim --help' for more information.\n", stderr);
  return 2;
}
int WrongUsage(const std::string& ansi) {
  Complain(ansi);
  return TryHelp();
}

// Signals end the event loop from the loop itself (a handler may not call into Qt), with 128 + the
// signal's number as the exit status, as a shell reports a program that a signal ended: a script
// that was interrupted has not passed.
int gSignalPipe[2] = {-1, -1};

void QuitOnSignals() {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* n = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(n, &QSocketNotifier::activated, [] {
    unsigned char signal = 0;
    if (::read(gSignalPipe[0], &signal, 1) == 1) QCoreApplication::exit(128 + signal);
  });
  struct sigaction sa {};
  sa.sa_handler = [](int signal) {
    const unsigned char c = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t ignored = ::write(gSignalPipe[1], &c, 1);
  };
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
}

struct Options {
  int protocol = 1;
  bool checksum = false;
  char separator = kDefaultSeparator;
  int timeout = 20;
  int map = 0;
  std::string script;
  std::string params;
};

// The PLC's side of the protocol: the core frames what it sends and decodes what comes, and every
// frame is printed.
class Player final : ILinkEvents, ILogPane, ITimeoutTimer, ILinkPort {
 public:
  explicit Player(const Options& o) : core_(*this, *this, *this, *this) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { core_.OnTimeout(); });
    core_.SetSeparator(o.separator);
    core_.SetProtocol(o.protocol);
    if (o.checksum) core_.SetChecksum(true);
    core_.SetTimeoutSeconds(o.timeout);
    core_.SetShowInMessages(false);  // plcsim prints frames itself, one line each
    core_.SetShowOutMessages(false);
  }

  // Where framed bytes go; false when the line does not take them.
  std::function<bool(std::string_view)> write;
  // Each decoded frame's text (trimmed, without its checksum), for scripts that expect answers.
  std::function<void(const std::string&)> onFrame;

  void Received(std::string_view bytes) { core_.ReceiveCharacters(bytes); }

  bool Send(const std::string& ansi) {
    SendResult r = core_.Send(platform::FromAnsi(ansi));
    if (!r.ok) Complain(r.error);
    return r.ok;
  }

 private:
  std::string Fields(std::string_view body, bool checksum) const {
    std::string shown;
    ForEachCommandField(body, core_.Separator(), checksum, [&](std::string_view field) {
      if (!shown.empty()) shown += "  ";
      shown += NamedControls(DisplayField(field));
    });
    return shown.empty() ? "(empty)" : shown;
  }
  std::string Body(std::string_view frame) const {
    std::string_view body = TrimControl(frame);
    if (core_.Checksum()) body = body.substr(0, body.size() >= 3 ? body.size() - 3 : 0);
    return std::string(body);
  }

  // ILinkEvents
  bool HostConnected() const override { return true; }
  void OnFrame(std::string_view frame) override { frame_ = frame; }
  void OnPacketStart() override {}
  void OnCommand(std::string_view) override {}
  void OnValue(std::string_view, std::string_view) override {}
  void OnPacketEnd() override {
    std::string line = Now() + " <- " + Fields(frame_, core_.Checksum());
    if (core_.Checksum()) line += "  [checksum ok]";
    Line(line);
    if (onFrame) onFrame(Body(frame_));
  }
  void OnError(LinkError id, std::string_view error) override {
    if (id == LinkError::ChecksumError)
      Line(Now() + " <- checksum error  " + NamedControls(frame_));
    else if (id == LinkError::Timeout)
      Line(Now() + " <- timeout, the frame is not complete  " + NamedControls(core_.ReceiveBuffer()));
    else
      Line(Now() + " !! " + std::string(error));
  }
  void OnConfigureChange() override {}
  // ILogPane: only the core's warnings are news here (its errors came as OnError).
  void Add(support::TEventLevel level, std::string_view, std::string_view text) override {
    if (level == support::elWarning) Line(Now() + " !! " + std::string(text));
  }
  // ITimeoutTimer
  void SetInterval(int32_t ms) override { timer_.setInterval(ms); }
  void Enable() override { timer_.start(); }
  void Disable() override { timer_.stop(); }
  bool IsEnabled() const override { return timer_.isActive(); }
  // ILinkPort
  bool IsOpen() const override { return true; }
  int PortNumber() const override { return 0; }
  WriteResult Write(std::string_view bytes, std::string& error) override {
    if (!write || !write(bytes)) {
      error = "the line does not take what is sent";
      return WriteResult::Failed;
    }
    // The text as it left, decoded the same way as what arrives.
    std::string_view body = TrimControl(bytes);
    Line(Now() + " -> " + Fields(body, core_.Checksum()));
    return WriteResult::Ok;
  }
  void Reopen() override {}

  SerialLinkCore core_;
  QTimer timer_;
  std::string frame_;
};

// A script: commands to send, waits, and answers to expect.
struct Step {
  enum Kind { Send, Wait, Expect, Timeout } kind;
  std::string text;
  double seconds = 0;
};

std::optional<double> Seconds(const std::string& s) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || errno != 0 || *end != '\0' || !(v >= 0) || v > 24 * 3600) return std::nullopt;
  return v;
}

// The keyword a misspelt word seems to mean ("expcet" -> "expect"): the same letters in another case,
// or one letter added, dropped, changed or two swapped. Null when it looks like none.
const char* LooksLikeKeyword(const std::string& word) {
  static constexpr const char* kKeywords[] = {"wait", "expect", "timeout", "send"};
  if (word.size() < 3 || word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
                             std::string::npos)
    return nullptr;
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* keyword : kKeywords) {
    const std::string k = keyword;
    if (word == k) return nullptr;
    if (lower == k) return keyword;
    // The optimal string alignment distance, stopping at "more than one".
    const std::size_t n = lower.size(), m = k.size();
    if (n + 1 < m || m + 1 < n) continue;
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
      for (std::size_t j = 1; j <= m; ++j) {
        const std::size_t cost = lower[i - 1] == k[j - 1] ? 0 : 1;
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        if (i > 1 && j > 1 && lower[i - 1] == k[j - 2] && lower[i - 2] == k[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    if (d[n][m] <= 1) return keyword;
  }
  return nullptr;
}

// A script is a small text file; anything else named as one (a folder, a device, a pipe, a file of
// gigabytes) is refused before a line of it is played.
constexpr off_t kMostScriptBytes = 4 << 20;

bool ReadScript(const std::string& file, std::vector<Step>& steps) {
  platform::RegularFile f = platform::RegularFile::Open(file, O_RDONLY);
  if (!f.IsOpen()) {
    Complain("cannot read " + file + ": " + f.Error());
    return false;
  }
  if (f.Size() > kMostScriptBytes) {
    Complain(file + " is too big for a script (" + std::to_string(f.Size()) + " bytes; at most " +
             std::to_string(kMostScriptBytes) + ")");
    return false;
  }
  std::string content;
  char buf[65536];
  for (ssize_t n; (n = ::read(f.Fd(), buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Complain("cannot read " + file + ": " + std::strerror(errno));
      return false;
    }
    content.append(buf, static_cast<std::size_t>(n));
    if (static_cast<off_t>(content.size()) > kMostScriptBytes) {
      Complain(file + " is too big for a script");
      return false;
    }
  }
  std::istringstream in(content);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string text = Text().In(line);
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos || text[b] == '#') continue;
    const std::string trimmed = text.substr(b);
    const std::size_t space = trimmed.find(' ');
    const std::string word = trimmed.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trimmed.substr(space + 1);
    if (word == "wait" || word == "timeout") {
      auto s = Seconds(rest);
      if (!s) {
        Complain(file + ":" + std::to_string(number) + ": '" + rest + "' is not a number of seconds");
        return false;
      }
      steps.push_back({word == "wait" ? Step::Wait : Step::Timeout, {}, *s});
    } else if (word == "expect") {
      steps.push_back({Step::Expect, rest});
    } else if (word == "send") {
      steps.push_back({Step::Send, rest});
    } else {
      if (const char* keyword = space == std::string::npos ? nullptr : LooksLikeKeyword(word))
        Complain("warning: " + file + ":" + std::to_string(number) + ": '" + word + "' looks like '" + keyword +
                 "'; the line is sent as a command");
      steps.push_back({Step::Send, trimmed});
    }
  }
  return true;
}

// Runs the steps on the event loop; exits 1 when an expected answer does not come in time.
class ScriptRunner {
 public:
  ScriptRunner(Player& player, std::vector<Step> steps) : player_(player), steps_(std::move(steps)) {
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [this] {
      Complain("the expected answer did not come within " + Number(expectSeconds_) + " s: " + expected_);
      QCoreApplication::exit(1);
    });
  }

  void Start() { QTimer::singleShot(0, [this] { Next(); }); }

  void Frame(const std::string& body) {
    if (waiting_ && body == expected_) {
      waiting_ = false;
      deadline_.stop();
      QTimer::singleShot(0, [this] { Next(); });
    } else {
      unmatched_.push_back(body);
    }
  }

 private:
  static std::string Number(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
  }

  // An answer that came during an earlier wait counts; the frames before it are passed by.
  bool CameAlready(const std::string& text) {
    while (!unmatched_.empty()) {
      const bool match = unmatched_.front() == text;
      unmatched_.pop_front();
      if (match) return true;
    }
    return false;
  }

  void Next() {
    while (at_ < steps_.size()) {
      const Step& s = steps_[at_++];
      switch (s.kind) {
        case Step::Send:
          if (!player_.Send(s.text)) return QCoreApplication::exit(1);
          break;
        case Step::Timeout:
          expectSeconds_ = s.seconds;
          break;
        case Step::Wait:
          QTimer::singleShot(static_cast<int>(s.seconds * 1000), [this] { Next(); });
          return;
        case Step::Expect:
          if (CameAlready(s.text)) break;
          expected_ = s.text;
          waiting_ = true;
          deadline_.start(static_cast<int>(expectSeconds_ * 1000));
          return;
      }
    }
    QCoreApplication::exit(0);
  }

  Player& player_;
  std::vector<Step> steps_;
  std::size_t at_ = 0;
  std::deque<std::string> unmatched_;
  std::string expected_;
  bool waiting_ = false;
  double expectSeconds_ = 5;
  QTimer deadline_;
};

// Lines of standard input, each sent as one command; its end ends the program.
void SendStandardInput(Player& player) {
  auto* n = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
  auto pending = std::make_shared<std::string>();
  QObject::connect(n, &QSocketNotifier::activated, [n, pending, &player] {
    char buf[4096];
    const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got > 0) pending->append(buf, static_cast<std::size_t>(got));
    std::size_t nl;
    while ((nl = pending->find('\n')) != std::string::npos || (got <= 0 && !pending->empty())) {
      std::string line = pending->substr(0, nl);
      pending->erase(0, nl == std::string::npos ? std::string::npos : nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) player.Send(Text().In(line));
    }
    if (got <= 0) {
      n->setEnabled(false);
      QCoreApplication::quit();
    }
  });
}

// The registry where port mappings are written: the one file QOR_REGISTRY names, else the machine's
// (HKEY_LOCAL_MACHINE lives there).
registry::Registry MappingRegistry() {
  return registry::Registry(registry::Layer::Machine);
}

bool Map(int number, const std::string& device) {
  try {
    registry::Registry reg = MappingRegistry();
    reg.Edit([&](registry::RegistryData& d) { d.SetText(platform::ComPort::MappingKey(number), "", device); });
    std::fprintf(stderr, "plcsim: COM%d is %s (%s)\n", number, device.c_str(), reg.Path().c_str());
    return true;
  } catch (const std::exception& e) {
    Complain(std::string("cannot map COM") + std::to_string(number) + ": " + e.what());
    return false;
  }
}

// An absolute path without control characters: what a mapping may name.
bool IsDevicePath(const std::string& device) {
  if (device.empty() || device[0] != '/') return false;
  for (unsigned char c : device)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Removes a mapping; with `onlyIf`, only while it still names that device.
bool Unmap(int number, const std::string& onlyIf = {}) {
  try {
    MappingRegistry().Edit([&](registry::RegistryData& d) {
      const std::string key = platform::ComPort::MappingKey(number);
      auto v = d.GetValue(key);
      if (!onlyIf.empty() && (!v || v->text != onlyIf)) return;
      d.DeleteKeyTree(key);
    });
    return true;
  } catch (const std::exception& e) {
    Complain(std::string("cannot unmap COM") + std::to_string(number) + ": " + e.what());
    return false;
  }
}

// "N" or "COMN"; nullopt for anything else, a number outside 1 to 255 included.
std::optional<int> PortNumberOf(const std::string& text) {
  std::string digits = text;
  if (digits.size() > 3 && (digits.rfind("COM", 0) == 0 || digits.rfind("com", 0) == 0)) digits = digits.substr(3);
  auto n = support::TryStrToInt(digits);
  if (!n || *n < 1 || *n > kHighestPort || digits.find(' ') != std::string::npos) return std::nullopt;
  return n;
}

bool LooksLikePortName(const std::string& text) {
  return text.size() > 3 && (text.rfind("COM", 0) == 0 || text.rfind("com", 0) == 0) &&
         text.find_first_not_of("0123456789", 3) == std::string::npos;
}

std::string PortRange() {
  return "port numbers go from 1 to " + std::to_string(kHighestPort);
}

// A pseudo-terminal pair: plcsim holds the master and one slave descriptor (so the pair lives while
// the control is not connected, and starts raw as a serial line does).
class Pty {
 public:
  bool Open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
    device_ = ::ptsname(master_);
    holder_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (holder_ < 0) return false;
    termios t{};
    ::tcgetattr(holder_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(holder_, TCSANOW, &t);
    return true;
  }
  int Master() const { return master_; }
  const std::string& Device() const { return device_; }
  // Every byte, waiting for room as a line would (the far side may be slow to read).
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 5000) == 0) return false;  // nobody has read the line for five seconds
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  int master_ = -1, holder_ = -1;
  std::string device_;
};

bool ParseOptions(const std::vector<std::string>& args, std::size_t from, Options& o, bool pty) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--checksum") {
      o.checksum = true;
    } else if (a == "--protocol" || a == "--timeout" || (pty && a == "--map")) {
      const std::string* v = value();
      const int32_t n = v ? support::TryStrToInt(*v).value_or(0) : 0;
      const int high = a == "--protocol" ? 5 : a == "--timeout" ? 3600 : kHighestPort;
      if (n < 1 || n > high) {
        Complain(a + " takes a number from 1 to " + std::to_string(high));
        return false;
      }
      (a == "--protocol" ? o.protocol : a == "--timeout" ? o.timeout : o.map) = n;
    } else if (a == "--separator") {
      const std::string* v = value();
      const std::string c = v ? Text().In(*v) : "";
      if (c.size() != 1) {
        Complain("--separator takes one character");
        return false;
      }
      o.separator = c[0];
    } else if (pty && a == "--script") {
      const std::string* v = value();
      if (!v) return Complain("--script takes a file"), false;
      o.script = *v;
    } else if (!pty && a == "--params") {
      const std::string* v = value();
      if (!v) return Complain("--params takes a parameter string"), false;
      o.params = Text().In(*v);
    } else {
      Complain("unknown option " + a);
      return false;
    }
  }
  return true;
}

int RunPty(const Options& o) {
  std::vector<Step> steps;
  if (!o.script.empty() && !ReadScript(o.script, steps)) return 2;
  Pty pty;
  if (!pty.Open()) {
    Complain(std::string("cannot make a pseudo-terminal: ") + std::strerror(errno));
    return 1;
  }
  Line(pty.Device());
  if (o.map && !Map(o.map, pty.Device())) return 1;

  Player player(o);
  player.write = [&pty](std::string_view bytes) { return pty.Write(bytes); };
  QSocketNotifier reader(pty.Master(), QSocketNotifier::Read);
  QObject::connect(&reader, &QSocketNotifier::activated, [&] {
    char buf[4096];
    const ssize_t n = ::read(pty.Master(), buf, sizeof buf);
    if (n > 0) player.Received(std::string_view(buf, static_cast<std::size_t>(n)));
  });
  std::unique_ptr<ScriptRunner> script;
  if (!o.script.empty()) {
    script = std::make_unique<ScriptRunner>(player, std::move(steps));
    player.onFrame = [&script](const std::string& body) { script->Frame(body); };
    script->Start();
  } else {
    SendStandardInput(player);
  }
  QuitOnSignals();
  const int status = QCoreApplication::exec();
  if (o.map) Unmap(o.map, pty.Device());
  return status;
}

// Applies the parameter string's fields to the port.
struct PortSettings : IPortSettings {
  explicit PortSettings(platform::ComPort& p) : port(p) {}
  bool SetBaud(int32_t b) override { return port.SetBaud(b); }
  bool SetDataBits(int b) override { return port.SetDataBits(b); }
  bool SetParity(platform::Parity p) override { return port.SetParity(p); }
  bool SetStopBits(int b) override { return port.SetStopBits(b); }
  platform::ComPort& port;
};

int RunMonitor(const std::string& device, const Options& o) {
  platform::ComPort port;
  if (auto number = PortNumberOf(device)) {
    port.SetPortNumber(*number);
  } else if (LooksLikePortName(device)) {
    return WrongUsage(device + ": " + PortRange());
  } else {
    port.SetDevice(device);
  }
  PortSettings settings(port);
  const std::string params = o.params.empty() ? DefaultParametres(o.separator) : o.params;
  if (const ParametresField field = ApplyParametresField(params, o.separator, settings);
      field != ParametresField::None) {
    // "the data bits '9' do not apply", "the stop bits: missing"
    const std::string_view text = ParametresFieldText(params, o.separator, field);
    const std::string name = ParametresFieldName(field);
    Complain("--params '" + params + "': " + name + (text.empty() ? ": missing" : " '" + std::string(text) + "': not for this line") +
             " (the fields are baud rate, data bits, parity and stop bits, separated by '" + std::string(1, o.separator) + "')");
    return TryHelp();
  }
  if (port.Open() != platform::ComPort::OpenResult::Ok) {
    Complain(port.LastError());
    return 1;
  }
  Player player(o);
  player.write = [](std::string_view) { return false; };  // a monitor only listens
  port.onCharsAvailable = [&](std::size_t count) {
    std::string chunk(count, '\0');
    chunk.resize(port.Read(chunk.data(), chunk.size()));
    player.Received(chunk);
  };
  port.onLineGone = [](const std::string& reason) {
    Line(Now() + " !! the line went away: " + reason);
    QCoreApplication::exit(1);
  };
  std::fprintf(stderr, "plcsim: watching %s\n", port.Device().c_str());
  QuitOnSignals();
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return std::fputs(kUsage, stdout), 0;
  if (args.size() == 1 && args[0] == "--version") return qor::tools::PrintVersion("plcsim");
  if (args.empty()) return WrongUsage("no command given (pty, monitor, map or unmap)");
  QCoreApplication app(argc, argv);
  Options o;
  const std::string& command = args[0];
  if (command == "pty") {
    if (!ParseOptions(args, 1, o, true)) return TryHelp();
    return RunPty(o);
  }
  if (command == "monitor") {
    if (args.size() < 2 || args[1].rfind("--", 0) == 0) return WrongUsage("monitor needs a DEVICE");
    if (!ParseOptions(args, 2, o, false)) return TryHelp();
    return RunMonitor(args[1], o);
  }
  if (command == "map" || command == "unmap") {
    const std::size_t want = command == "map" ? 3 : 2;
    if (args.size() != want) return WrongUsage(command == "map" ? "map takes N and DEVICE" : "unmap takes N");
    auto number = PortNumberOf(args[1]);
    if (!number) return WrongUsage(command + ": '" + args[1] + "' is not a port number: " + PortRange());
    // Every process opening port N reads the mapping: only a device path a port can be opened by.
    if (command == "map" && !IsDevicePath(args[2]))
      return WrongUsage("map: the device must be an absolute path without control characters");
    return (command == "map" ? Map(*number, args[2]) : Unmap(*number)) ? 0 : 1;
  }
  return WrongUsage((command.size() > 1 && command[0] == '-' ? "unknown option " : "unknown command ") + command);
}
