/*
 * Turns three signals into event-loop calls through a self-pipe. The handler writes one fixed-size
 * Record into a non-blocking pipe, and a notifier on the read end drains whole records and hands
 * each signal with its sender to the callback. The pipe ends are file-scope, the only storage the
 * handler can reach, so one object at a time. The destructor restores the default actions before
 * it closes the pipe.
 */
#include "platform/io/SignalEvents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/syslog/SystemLog.h"

namespace qor::platform {

namespace {

int pipeEnds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler writes: one record, at most PIPE_BUF bytes, so that it goes whole or not at all.
struct Record {
  int32_t signal;
  int32_t pid;
  uint32_t uid;
  char name[16];  // /proc/PID/comm without its line end (15 characters at most)
};

// Only async-signal-safe calls: open, read, close; the path is made by hand.
void ReadName(pid_t pid, char (&name)[16]) {
  name[0] = '\0';
  if (pid <= 0) return;
  char path[32] = "/proc/";
  char digits[12];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse: pid 4321 gives the path
  // "/proc/4321/comm".
  for (auto p = static_cast<unsigned long>(pid); p > 0 && n < 11; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
  int at = 6;
  while (n > 0) path[at++] = digits[--n];
  for (const char* tail = "/comm"; *tail;) path[at++] = *tail++;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // One byte is kept for the terminator; a 15-character name fills all 15 bytes read, so its line
  // end is never read.
  ssize_t got = ::read(fd, name, sizeof name - 1);
  ::close(fd);
  if (got < 0) got = 0;
  while (got > 0 && (name[got - 1] == '\n' || name[got - 1] == '\0')) --got;
  name[got] = '\0';
}

void OnSignal(int signal, siginfo_t* info, void*) {
  // errno is saved and restored because the handler may interrupt code that is about to read it.
  const int saved = errno;
  Record r{};
  r.signal = signal;
  if (info && info->si_code <= 0) {  // sent by a process (kill, sigqueue), not by the kernel
    r.pid = info->si_pid;
    r.uid = info->si_uid;
    ReadName(info->si_pid, r.name);
  }
  [[maybe_unused]] ssize_t n = ::write(pipeEnds[1], &r, sizeof r);  // a full pipe has one pending already
  errno = saved;
}

}  // namespace

std::string SignalSender::Describe(int signal) const {
  const char* what = signal == SIGHUP ? "SIGHUP" : signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "a signal";
  if (pid <= 0) return what;
  const std::string who = name.empty() ? "user " + SystemLog::UserName(uid) : name;
  return std::string(what) + " from pid " + std::to_string(pid) + " (" + who + ")";
}

SignalEvents::SignalEvents(std::function<void(int)> onSignal)
    : SignalEvents([onSignal = std::move(onSignal)](int signal, const SignalSender&) {
        if (onSignal) onSignal(signal);
      }) {}

SignalEvents::SignalEvents(std::function<void(int, const SignalSender&)> onSignal) : onSignal_(std::move(onSignal)) {
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
  notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    Record r{};
    // The pipe is non-blocking, so an empty pipe ends the loop with EAGAIN instead of waiting.
    while (::read(pipeEnds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
      SignalSender from;
      from.pid = r.pid;
      from.uid = r.uid;
      from.name.assign(r.name, ::strnlen(r.name, sizeof r.name));
      if (onSignal_) onSignal_(r.signal, from);
    }
  });
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  // SA_RESTART lets system calls that these signals interrupt resume instead of failing with
  // EINTR.
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

SignalEvents::~SignalEvents() {
  for (int s : kSignals) std::signal(s, SIG_DFL);
  notifier_.reset();
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace qor::platform
