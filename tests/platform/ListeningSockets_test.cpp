// Listening sockets read from the kernel's tables, against sockets the test opens itself.
#include "platform/ListeningSockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/Process.h"

using namespace platform;

namespace {

// A TCP socket bound to a free port of `address`, listening unless asked not to.
class TestSocket {
 public:
  // The port in the zeroed storage stays 0, so bind lets the kernel pick a free one. A failing
  // step returns early with port_ still 0, which is why tests check Port() before anything else; a
  // descriptor already opened stays in fd_ for the destructor to close.
  TestSocket(const char* address, bool listening = true) {
    sockaddr_storage storage{};
    socklen_t length;
    if (std::strchr(address, ':')) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      inet_pton(AF_INET6, address, &a->sin6_addr);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      inet_pton(AF_INET, address, &a->sin_addr);
      length = sizeof *a;
    }
    fd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) return;
    if (listening && listen(fd_, 1) != 0) return;
    // Overwrites storage with the address really bound, which is the only way to learn the port
    // the kernel chose.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return;
    port_ = ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~TestSocket() { Close(); }
  // Setting -1 makes a second call, such as the destructor's, do nothing. port_ is kept, so a test
  // can still ask about the port after closing.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }
  // The inode identifies the socket in the kernel's tables, where a port number may appear more
  // than once. It is 0 once the socket is closed, as fstat then fails on -1.
  ino_t Inode() const {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? st.st_ino : 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

TEST(ListeningSockets, OwnListenerIsFoundByPortAndInodeInBothFamilies) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    TestSocket s(address);
    ASSERT_NE(s.Port(), 0) << "no socket";
    bool listed = false;
    for (const auto& l : ListeningSockets())
      if (l.port == s.Port() && l.inode == s.Inode()) listed = l.ipv6 == (address[0] == ':');
    EXPECT_TRUE(listed);
    // Both ways of reading tell the same, filtered by port or not.
    for (const auto& found : {ListeningSocketsFromProcfs(), ListeningSocketsFromProcfs(s.Port()),
                              ListeningSocketsFromNetlink().value(), ListeningSocketsFromNetlink(s.Port()).value()}) {
      auto at = std::find_if(found.begin(), found.end(), [&](const ListeningSocket& l) { return l.inode == s.Inode(); });
      ASSERT_NE(at, found.end());
      EXPECT_EQ(at->port, s.Port());
      EXPECT_EQ(at->ipv6, address[0] == ':');
      // Both readers have to give the address in the same form, so each result is held against the
      // one from procfs.
      EXPECT_EQ(at->address, ListeningSocketsFromProcfs(s.Port()).at(0).address);
    }
    EXPECT_EQ(ListeningSocketsFromNetlink(s.Port())->size(), 1u);
    const auto inodes = SocketInodes(getpid());
    EXPECT_NE(std::find(inodes.begin(), inodes.end(), s.Inode()), inodes.end());
    EXPECT_EQ(ListenerInode(getpid(), s.Port(), address), s.Inode());
    EXPECT_TRUE(StillListening(s.Inode(), s.Port(), ListeningSockets()));
    EXPECT_TRUE(ProcessListensOn(getpid(), s.Port(), address));
    // A neighbouring port must not match. 65535 is the highest port, so there the test falls back
    // to 1 instead of asking for 65536.
    EXPECT_FALSE(ProcessListensOn(getpid(), s.Port() == 65535 ? 1 : s.Port() + 1, address));
    // Listening on one loopback address does not serve the other family's.
    EXPECT_FALSE(ProcessListensOn(getpid(), s.Port(), address[0] == ':' ? "127.0.0.1" : "::1"));
    // Taken before Close, because Inode() gives 0 afterwards and the last checks would then no
    // longer ask about this socket.
    const int port = s.Port();
    const ino_t inode = s.Inode();
    s.Close();
    EXPECT_FALSE(ProcessListensOn(getpid(), port, address));
    EXPECT_FALSE(StillListening(inode, port, ListeningSockets()));
    EXPECT_FALSE(PortTaken(port, address));
  }
}

TEST(ListeningSockets, BoundButNotListeningIsNoListenerButTakesThePort) {
  TestSocket s("127.0.0.1", false);
  ASSERT_NE(s.Port(), 0);
  EXPECT_FALSE(ProcessListensOn(getpid(), s.Port(), "127.0.0.1"));
  EXPECT_TRUE(PortTaken(s.Port(), "127.0.0.1"));  // plink could not listen there either
}

// The local port of an outgoing connection is no listener, and plink cannot listen on it.
TEST(ListeningSockets, APortHeldByAnOutgoingConnectionIsTaken) {
  TestSocket server("127.0.0.1");
  ASSERT_NE(server.Port(), 0);
  // The client is never bound, so connect gives it a free local port. The server need not accept:
  // the kernel completes the connection into the listen backlog.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server.Port()));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  // Until here a holds the server's address; this replaces it with the client's own, so that port
  // is the outgoing side's.
  ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const int port = ntohs(a.sin_port);
  EXPECT_TRUE(PortTaken(port, "127.0.0.1"));
  EXPECT_TRUE(PortTaken(port, "0.0.0.0"));
  close(client);
}

TEST(ListeningSockets, AListenerOfOursIsNotAnotherProcesssListener) {
  TestSocket s("127.0.0.1");
  ASSERT_NE(s.Port(), 0);
  auto child = Process::Spawn({.argv = {"/bin/sleep", "30"}});  // gets none of our descriptors
  ASSERT_TRUE(child);
  EXPECT_FALSE(ProcessListensOn(child->Pid(), s.Port(), "127.0.0.1"));
  EXPECT_TRUE(PortTaken(s.Port(), "127.0.0.1"));  // but the port is taken all the same
  // No process has the id -1: the answers are a plain no and an empty list, not an error.
  EXPECT_FALSE(ProcessListensOn(-1, s.Port(), "127.0.0.1"));
  EXPECT_TRUE(SocketInodes(-1).empty());
}

TEST(ListeningSockets, PortTakenComparesAddressesAndWildcards) {
  struct Case {
    const char* listener;
    const char* host;
    bool taken;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},  {"127.0.0.1", "", true},        {"127.0.0.1", "localhost", true},
      {"127.0.0.1", "127.0.0.2", false}, {"127.0.0.1", "0.0.0.0", true}, {"0.0.0.0", "127.0.0.2", true},
      {"127.0.0.1", "::1", false},       {"::1", "127.0.0.1", false},    {"::1", "::1", true},
      {"::", "127.0.0.1", true},         {"127.0.0.1", "::", true},      {"127.0.0.1", "no-such-host.invalid", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listener) + " against " + c.host);
    // Ports are per address: another program may use the same number at the other address.
    // Such a port is tried again with another.
    for (int attempt = 0; attempt < 10; ++attempt) {
      TestSocket s(c.listener);
      ASSERT_NE(s.Port(), 0);
      // Asked once while the socket listens and once after it is closed. If the port is still
      // taken then, someone else holds it and the first answer proves nothing about our socket, so
      // a new port is tried.
      const bool taken = PortTaken(s.Port(), c.host);
      s.Close();
      if (PortTaken(s.Port(), c.host)) continue;
      EXPECT_EQ(taken, c.taken);
      break;
    }
  }
}
