/*
 * Finds out which TCP sockets listen on a port, whether a given process owns one of them, and
 * whether the port could be bound at all. The listeners come from a netlink dump or, if that
 * fails, from the tables in /proc/net; both fill the same ListeningSocket records, with addresses
 * in network order. ListenerInode narrows them by port and address, then matches their inodes
 * against the socket links among the process's descriptors. The inode is thus the link between the
 * kernel's list and a process, and 0 stands for no socket. PortTaken uses none of this and simply
 * tries to bind and listen.
 */
#include "platform/ListeningSockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace platform {
namespace {

// TCP_LISTEN is 10, and the tables print the state as two hexadecimal digits.
constexpr const char* kListenState = "0A";

// The kernel prints an address as 32-bit words in host order, eight hex digits each.
bool ParseAddress(const std::string& hex, ListeningSocket& s) {
  const size_t words = hex.size() / 8;
  // One word is an IPv4 address, four words are an IPv6 one; text of another length is refused.
  if (hex.size() % 8 != 0 || (words != 1 && words != 4)) return false;
  s.ipv6 = words == 4;
  for (size_t w = 0; w < words; ++w) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
      const char c = hex[w * 8 + i];
      const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
                        : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                                                                   : -1;
      if (digit < 0) return false;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    std::memcpy(s.address.data() + w * 4, &value, 4);
  }
  return true;
}

// A table that cannot be opened gives no lines, so it adds nothing and raises no error.
void ReadTable(const char* file, int port, std::vector<ListeningSocket>& out) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    ino_t inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (state != kListenState) continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    ListeningSocket s;
    if (!ParseAddress(local.substr(0, colon), s)) continue;
    // The port is hexadecimal too: "0100007F:1F90" gives 8080.
    s.port = static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
    if (port != 0 && s.port != port) continue;
    s.inode = inode;
    out.push_back(s);
  }
}

bool IsZero(const std::uint8_t* bytes, size_t n) {
  return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; });
}

// An IPv6 address that carries an IPv4 one (::ffff:a.b.c.d) as that IPv4 address.
ListeningSocket Normalised(ListeningSocket s) {
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (s.ipv6 && std::memcmp(s.address.data(), kMapped, 12) == 0) {
    std::memmove(s.address.data(), s.address.data() + 12, 4);
    // The twelve bytes behind the IPv4 address must be zero, because Collide compares the whole
    // array.
    std::fill(s.address.begin() + 4, s.address.end(), 0);
    s.ipv6 = false;
  }
  return s;
}

bool Wildcard(const ListeningSocket& s) { return IsZero(s.address.data(), s.ipv6 ? 16 : 4); }

bool Collide(const ListeningSocket& listener, const ListeningSocket& ours) {
  const ListeningSocket a = Normalised(listener), b = Normalised(ours);
  // A dual-stack IPv6 wildcard takes the port for IPv4 as well.
  if (Wildcard(a) && (a.ipv6 || !b.ipv6)) return true;
  if (Wildcard(b) && (b.ipv6 || !a.ipv6)) return true;
  return a.ipv6 == b.ipv6 && a.address == b.address;
}

// The address binding `host` means; none for a name that is no address literal.
std::optional<ListeningSocket> AddressOf(const std::string& host) {
  ListeningSocket s;
  const std::string literal = host.empty() || host == "localhost" ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, literal.c_str(), s.address.data()) == 1) return s;
  s.ipv6 = true;
  if (inet_pton(AF_INET6, literal.c_str(), s.address.data()) == 1) return s;
  return std::nullopt;
}

// One dump of the listening TCP sockets of a family; false when netlink answered with an error.
bool DumpListeners(int fd, int family, int port, std::vector<ListeningSocket>& out) {
  // A dump answers with every listener of the family unless a filter program comes with it:
  // one test, "source port is `port`", true jumps to the end (keep), false past it (drop).
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
    nlattr filter;
    inet_diag_bc_op test;
    unsigned char condition[sizeof(inet_diag_hostcond)];
  } message{};
  constexpr std::uint16_t kProgram = sizeof message.test + sizeof message.condition;
  // For port 0 the length ends behind the request, so the filter filled in below is not sent and
  // the dump covers all ports.
  message.header.nlmsg_len = port == 0 ? NLMSG_LENGTH(sizeof message.request) : sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1U << TCP_LISTEN;
  message.filter.nla_len = NLA_HDRLEN + kProgram;
  message.filter.nla_type = INET_DIAG_REQ_BYTECODE;
  message.test.code = INET_DIAG_BC_S_COND;
  message.test.yes = kProgram;
  // Jumps are counted in bytes from the test itself. With a test of 4 bytes and a condition of 8
  // the program is 12 long: yes is 12, exactly its end, and no is 16, beyond it.
  message.test.no = kProgram + 4;
  inet_diag_hostcond condition{};
  condition.family = AF_UNSPEC;  // any address
  condition.port = port;
  std::memcpy(message.condition, &condition, sizeof message.condition);
  // The parts must follow each other without padding, since the kernel finds each one by its
  // computed offset.
  static_assert(sizeof message == NLMSG_LENGTH(sizeof message.request) + NLA_HDRLEN + kProgram);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, message.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return false;
  // Aligned because the message headers are read in place.
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // An end or an error before NLMSG_DONE means the dump is incomplete, so it counts as not
    // answered.
    if (n <= 0) return false;
    // NLMSG_OK and NLMSG_NEXT, without their compares of mixed signs.
    std::size_t left = static_cast<std::size_t>(n);
    auto whole = [&left](const nlmsghdr* h) {
      return left >= sizeof(nlmsghdr) && h->nlmsg_len >= sizeof(nlmsghdr) && h->nlmsg_len <= left;
    };
    auto next = [&left](nlmsghdr* h) {
      // The last message may lack its padding; without the limit, left would wrap below zero and
      // the loop would read past the data received.
      const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(h->nlmsg_len), left);
      left -= step;
      return reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(h) + step);
    };
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); whole(h); h = next(h)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      ListeningSocket s;
      s.ipv6 = m->idiag_family == AF_INET6;
      std::memcpy(s.address.data(), m->id.idiag_src, s.address.size());
      s.port = ntohs(m->id.idiag_sport);
      s.inode = m->idiag_inode;
      // Checks the port again, so the result does not depend on the kernel having applied the
      // filter.
      if (port == 0 || s.port == port) out.push_back(s);
    }
  }
}

}  // namespace

std::optional<std::vector<ListeningSocket>> ListeningSocketsFromNetlink(int port) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  std::vector<ListeningSocket> sockets;
  // The IPv4 dump alone decides whether netlink works; if it fails, the caller gets no list and
  // can turn to procfs.
  const bool answered = DumpListeners(fd, AF_INET, port, sockets);
  // A kernel without IPv6 has no IPv6 sockets to tell of.
  if (answered) DumpListeners(fd, AF_INET6, port, sockets);
  close(fd);
  if (!answered) return std::nullopt;
  return sockets;
}

std::vector<ListeningSocket> ListeningSocketsFromProcfs(int port) {
  std::vector<ListeningSocket> sockets;
  ReadTable("/proc/net/tcp", port, sockets);
  ReadTable("/proc/net/tcp6", port, sockets);
  return sockets;
}

std::vector<ListeningSocket> ListeningSockets(int port) {
  if (auto sockets = ListeningSocketsFromNetlink(port)) return std::move(*sockets);
  return ListeningSocketsFromProcfs(port);
}

std::vector<ino_t> SocketInodes(pid_t pid) {
  std::vector<ino_t> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return inodes;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    // One byte is kept back because readlinkat does not end the text with a zero. A longer target
    // is cut, which does no harm: a socket link fits easily.
    const ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long long inode = 0;
    // Links to files, pipes and the like do not match the pattern and are passed over.
    if (std::sscanf(target, "socket:[%llu]", &inode) == 1) inodes.push_back(static_cast<ino_t>(inode));
  }
  closedir(dir);
  return inodes;
}

ino_t ListenerInode(pid_t pid, int port, const std::string& host) {
  // Without a value here, for a name that is no literal, each listener on the port is a candidate.
  const auto ours = AddressOf(host);
  std::vector<ListeningSocket> candidates;
  for (const auto& s : ListeningSockets(port))
    if (!ours || Collide(s, *ours)) candidates.push_back(s);
  if (candidates.empty()) return 0;  // the usual answer while plink connects: no descriptor scan
  const std::vector<ino_t> inodes = SocketInodes(pid);
  for (const auto& s : candidates)
    if (std::find(inodes.begin(), inodes.end(), s.inode) != inodes.end()) return s.inode;
  return 0;
}

bool StillListening(ino_t inode, int port, const std::vector<ListeningSocket>& listening) {
  // The test for 0 keeps "no socket found" from matching a record whose inode is 0.
  return inode != 0 && std::any_of(listening.begin(), listening.end(),
                                   [&](const ListeningSocket& s) { return s.inode == inode && s.port == port; });
}

// Binds and listens as plink does (address reuse on), so whatever keeps plink from listening
// (a listener, a socket bound or connected from that port) shows here; a name is resolved first.
bool PortTaken(int port, const std::string& host) {
  const std::string name = host.empty() || host == "localhost" ? "127.0.0.1" : host;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // A name that does not resolve counts as not taken, and so does a socket that cannot be made
  // below.
  if (getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
  bool taken = false;
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The || stops at the first call that fails, so errno belongs to that call; it must be read
    // before close can change it. Other failures, such as a privileged port refused with EACCES,
    // are not "taken".
    taken = (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 1) != 0) && errno == EADDRINUSE;
    close(fd);
  }
  freeaddrinfo(found);
  return taken;
}

}  // namespace platform
