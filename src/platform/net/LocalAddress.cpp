#include "platform/net/LocalAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qor::net {

namespace {

// errno of binding (and for a stream socket, listening) there; 0 when it works.
int TryBind(int type, uint32_t address, uint16_t port) {
  int fd = OpenBoundSocket(type, address, port);
  if (fd < 0) return errno;
  int err = type == SOCK_STREAM && ::listen(fd, 1) != 0 ? errno : 0;
  ::close(fd);
  return err;
}

}  // namespace

int OpenBoundSocket(int type, uint32_t address, uint16_t port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(port);
  if ((address != INADDR_ANY || port != 0) && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool IsOwnAddress(uint32_t address) {
  if ((address >> 24) == 127 || address == INADDR_ANY) return true;
  // Only an address of this machine can be bound to.
  return TryBind(SOCK_DGRAM, address, 0) != EADDRNOTAVAIL;
}

int ListenProbe(uint16_t port) { return TryBind(SOCK_STREAM, INADDR_ANY, port); }

}  // namespace qor::net
