// `postrider listen` run as a real process with few descriptors: peers that only hold connections
// open must neither make the listener spin nor keep it from acknowledging messages for long.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "../common/Loopback.h"

namespace {

using namespace std::chrono_literals;

int ConnectTo(uint16_t port, bool blocking) {
  int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) return fd;
  ::close(fd);
  return -1;
}

// CPU time a process has used, in clock ticks (user and system).
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = end + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;  // utime, stime
}

// Sends one message with the messenger's wire format and waits for the acknowledgement byte.
bool Acknowledged(uint16_t port, const std::string& message, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  int fd = ConnectTo(port, true);
  if (fd < 0) return false;
  timeval tv{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::send(fd, message.c_str(), message.size() + 1, MSG_NOSIGNAL);
  char ack = 0;
  bool got = false;
  while (!got && std::chrono::steady_clock::now() < deadline) got = ::recv(fd, &ack, 1, 0) == 1 && ack == 0x0A;
  ::close(fd);
  return got;
}

TEST(ListenerLimits, PeersHoldingEveryDescriptorNeitherSpinTheListenerNorStopIt) {
  const uint16_t port = qor::testing::FreePort();
  std::string out = (std::filesystem::temp_directory_path() / ("listen-limits-" + std::to_string(::getpid()))).string();
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit few{40, 40};
    ::setrlimit(RLIMIT_NOFILE, &few);
    ::setenv("QOR_MESSENGER_IDLE_SECONDS", "1", 1);
    if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(126);
    std::string local = ":" + std::to_string(port);
    ::execl(POSTRIDER_TOOL, POSTRIDER_TOOL, "listen", local.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  bool listening = false;
  for (int i = 0; i < 50 && !listening; ++i) {
    std::this_thread::sleep_for(100ms);
    listening = Acknowledged(port, "test:1:ready", 1s);
  }
  ASSERT_TRUE(listening);

  // More idle connections than the listener may hold descriptors.
  std::vector<int> idle;
  for (int i = 0; i < 80; ++i) {
    if (int fd = ConnectTo(port, false); fd >= 0) idle.push_back(fd);
    std::this_thread::sleep_for(5ms);  // a burst would only overflow the backlog
  }
  std::this_thread::sleep_for(200ms);
  long before = CpuTicks(pid);
  std::this_thread::sleep_for(700ms);
  long used = CpuTicks(pid) - before;
  // A listener spinning on a readable socket it cannot accept from uses all of these 0.7 s.
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) * 3 / 10) << "CPU ticks while the descriptors were taken";

  // The idle connections go at the idle limit; a message gets through while the peers still hold
  // their ends open.
  EXPECT_TRUE(Acknowledged(port, "test:1:through", 15s));
  std::this_thread::sleep_for(100ms);
  std::ifstream in(out);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(printed.find("through"), std::string::npos) << printed;

  for (int fd : idle) ::close(fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::filesystem::remove(out);
}

}  // namespace
