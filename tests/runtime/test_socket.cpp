// The message-window link's sockets and the version text.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "runtime/qov_logger.h"
#include "runtime/qov_socket.h"
#include "tests/runtime/child_run.h"

TEST(Socket, VersionText)
{
  EXPECT_STREQ(qov_version(), "Qov 4.5");
  EXPECT_STREQ(qov_version_only(), "4.5");
}

TEST(Socket, ListensOnLoopbackOnlyAndCarriesTextToAnotherProcess)
{
  int sock = qov_socket_create("localhost");
  ASSERT_GE(sock, 0);
  int port = qov_socket_port(sock);
  ASSERT_GT(port, 0);
  struct sockaddr_in local;
  socklen_t length = sizeof local;
  ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr *>(&local), &length), 0);
  EXPECT_EQ(ntohl(local.sin_addr.s_addr), (uint32_t)INADDR_LOOPBACK);
  EXPECT_TRUE(fcntl(sock, F_GETFD) & FD_CLOEXEC);

  // The client starts before anyone listens: refused at first, it retries each second.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int client = qov_socket_connect("localhost", port);
    if (client < 0) _exit(1);
    const char text[] = "hello monitor\n";
    _exit(qov_socket_send(client, text, sizeof text - 1) == (ssize_t)(sizeof text - 1) ? 0 : 2);
  }
  // Refused, it waits for its next try: then the listener takes it.
  EXPECT_TRUE(wait_for([pid] {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    return std::getline(wchan, where) && where.find("nanosleep") != std::string::npos;
  }));
  int link = qov_socket_accept(sock);
  ASSERT_GE(link, 0);
  EXPECT_TRUE(fcntl(link, F_GETFD) & FD_CLOEXEC);
  std::string received;
  char buffer[64];
  ssize_t n;
  while ((n = qov_socket_recv(link, buffer, sizeof buffer)) > 0) received.append(buffer, (size_t)n);
  EXPECT_EQ(received, "hello monitor\n");
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(exit_code_of(status), 0);

  // The peer is gone: a send fails with an error instead of killing the sender with SIGPIPE.
  ssize_t sent = 0;
  for (int i = 0; i < 50 && sent >= 0; i++) sent = qov_socket_send(link, "x", 1);
  EXPECT_EQ(sent, -1);
  close(link);
  close(sock);
}

// A sender asks before it sends whether the other end has gone: data waiting from a live peer is
// not a hang-up; the peer's close is, before any send could lose text in it.
TEST(Socket, HangUpOfThePeerIsSeenBeforeASend)
{
  int sock = qov_socket_create("localhost");
  ASSERT_GE(sock, 0);
  ASSERT_EQ(listen(sock, 1), 0);
  int peer = qov_socket_connect("localhost", qov_socket_port(sock));
  int link = qov_socket_accept(sock);
  ASSERT_GE(peer, 0);
  ASSERT_GE(link, 0);
  EXPECT_EQ(qov_socket_hung_up(link), 0);
  ASSERT_EQ(qov_socket_send(peer, "token\n", 6), 6);
  EXPECT_EQ(qov_socket_hung_up(link), 0);
  close(peer);
  EXPECT_TRUE(wait_for([link] { return qov_socket_hung_up(link) == 1; }, 5));
  close(link);
  close(sock);
}

TEST(Socket, UnknownHostIsReportedAtOnce)
{
  child_result r = run_in_child([] {
    int a = qov_socket_create("no-such-host.invalid");
    int b = qov_socket_connect("no-such-host.invalid", 9);
    return a == -1 && b == -1 ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "*Error* qov_socket_create: gethostbyname(no-such-host.invalid) failed. Bad hosts "
            "file? Try: qov -stdout\n"
            "*Error* qov_socket_connect: gethostbyname(no-such-host.invalid) failed. Bad hosts "
            "file? Try: qov -stdout\n");
}
