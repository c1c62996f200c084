// This machine's own IPv4 addresses and its listening ports, asked of the system directly: for tools
// that must not send to themselves and that explain why a port cannot be listened on.
#pragma once

#include <cstdint>

namespace qor::net {

// True when the address (host byte order) reaches this machine: loopback (127/8), the any-address
// (0.0.0.0, which connects to this machine), or an address of one of its interfaces. When the
// system cannot tell (no socket to ask with), true: the caller then holds back rather than loops.
bool IsOwnAddress(uint32_t address);
// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) with address reuse on, bound to `address` (host byte
// order) and `port` unless both are 0: the descriptor, or -1 with errno kept. Listeners and the
// listen probe bind the same way, so the probe tells what a listener would meet.
int OpenBoundSocket(int type, uint32_t address, uint16_t port);
// 0 when a stream socket could listen on `port` of every local interface now, as the messenger's
// listener does (address reuse on); else the errno that prevents it (EADDRINUSE, EACCES, ...).
int ListenProbe(uint16_t port);

}  // namespace qor::net
