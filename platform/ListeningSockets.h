#pragma once
// Listening TCP sockets as the kernel tells of them (netlink sock_diag; /proc/net/tcp and
// /proc/net/tcp6 where netlink is refused), and the sockets among a process's open descriptors. A forward is known to be up when its own process
// listens on the port: connecting to the port to find out would open a channel to the far side.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ListeningSocket {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> address{};  // network order; IPv4 in the first four bytes
  int port = 0;
  ino_t inode = 0;
};

// The TCP sockets of our network namespace in the listening state, IPv4 and IPv6, on `port`
// (0: every port). Asked through netlink; read from procfs when netlink is refused.
std::vector<ListeningSocket> ListeningSockets(int port = 0);
// The two ways by themselves; netlink's is empty when the kernel refuses it.
std::optional<std::vector<ListeningSocket>> ListeningSocketsFromNetlink(int port = 0);
std::vector<ListeningSocket> ListeningSocketsFromProcfs(int port = 0);

// The socket inodes among the open descriptors of a process (empty when it cannot be read).
std::vector<ino_t> SocketInodes(pid_t pid);

// The inode of the process's own TCP socket listening on the port at an address that serves
// `host` (the same address, or a wildcard on either side), 0 when it has none. An empty host
// or "localhost" stands for 127.0.0.1; any other name that is no address literal is served by
// every address. (plink asked for 127.0.0.1 also listens on ::1, and may do that first.) The
// process's descriptors are looked at only when some socket listens there.
ino_t ListenerInode(pid_t pid, int port, const std::string& host);
inline bool ProcessListensOn(pid_t pid, int port, const std::string& host) {
  return ListenerInode(pid, port, host) != 0;
}

// Whether the socket `inode`, found before, is still among the listeners on `port`.
bool StillListening(ino_t inode, int port, const std::vector<ListeningSocket>& listening);

// True when plink could not listen on the port at `host` because the port is in use there
// (by a listener, or a socket bound or connected from it): tried with a listener of our own
// that is closed at once. A name is resolved; one that does not resolve is not "in use".
bool PortTaken(int port, const std::string& host);

}  // namespace platform
