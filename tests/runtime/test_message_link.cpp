// The message-window link's guard: the one-time token and the accept that waits, until a deadline,
// for the one client that sends it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "runtime/qov_socket.h"
#include "tests/runtime/child_run.h"

static double seconds_now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

TEST(MessageLink, TokensAreFreshHexadecimalText)
{
  char a[QOV_SOCKET_TOKEN_LEN + 1], b[QOV_SOCKET_TOKEN_LEN + 1];
  ASSERT_EQ(qov_socket_token(a), 0);
  ASSERT_EQ(qov_socket_token(b), 0);
  EXPECT_EQ(strlen(a), (size_t)QOV_SOCKET_TOKEN_LEN);
  for (const char *c = a; *c; c++) EXPECT_TRUE(isxdigit((unsigned char)*c) && !isupper((unsigned char)*c)) << a;
  EXPECT_STRNE(a, b);
}

// What one client connection got back from the lead: the bytes until the lead closed it.
static std::string client_session(int port, const std::string &first_bytes, bool hold_open)
{
  int sock = qov_socket_connect("localhost", port);
  if (sock < 0) return "no connection";
  if (!first_bytes.empty()) qov_socket_send(sock, first_bytes.data(), first_bytes.size());
  if (!hold_open) shutdown(sock, SHUT_WR);
  std::string got = read_all_fd(sock);
  close(sock);
  return got;
}

// Clients that come first with no token, a wrong one, the token without its line end, or nothing at
// all are closed without a byte sent to them; the client with the token gets the link.
TEST(MessageLink, OnlyTheClientWithTheTokenIsAccepted)
{
  int sock = qov_socket_create("localhost");
  ASSERT_GE(sock, 0);
  int port = qov_socket_port(sock);
  char token[QOV_SOCKET_TOKEN_LEN + 1];
  ASSERT_EQ(qov_socket_token(token), 0);
  std::string right = std::string(token) + "\n";
  std::string wrong = right;
  wrong[5] = wrong[5] == 'a' ? 'b' : 'a';

  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(sock);
    struct Case {
      std::string sent;
      bool hold_open;
    } cases[] = {{"", false}, {wrong, false}, {token, false}, {"", true}, {"x" + right, false}};
    int failures = 0;
    for (const Case &c : cases) {
      std::string got = client_session(port, c.sent, c.hold_open);
      if (got != "") failures++;
    }
    std::string got = client_session(port, right, true);
    _exit(failures * 10 + (got == "the log\n" ? 0 : 1));
  }
  int link = qov_socket_accept_token(sock, token, 20000, 500);
  close(sock);
  ASSERT_GE(link, 0);
  const char text[] = "the log\n";
  EXPECT_EQ(qov_socket_send(link, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
  close(link);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(exit_code_of(status), 0) << "tens: clients that got bytes; ones: the real client failed";
}

// A client that never connects, or one that connects and stays silent, cannot hold the lead past
// its deadline; the lead then answers -1 without a message of its own.
TEST(MessageLink, TheWaitEndsAtItsDeadline)
{
  struct Case {
    bool silent_client;
    int wait_ms, token_ms;
  } cases[] = {{false, 400, 100}, {true, 600, 5000}};
  for (const Case &c : cases) {
    child_result r = run_in_child([&c] {
      int sock = qov_socket_create("localhost");
      int port = qov_socket_port(sock);
      char token[QOV_SOCKET_TOKEN_LEN + 1];
      qov_socket_token(token);
      int silent = -1;
      if (c.silent_client) {
        listen(sock, 1);
        silent = qov_socket_connect("localhost", port);
      }
      double start = seconds_now();
      int link = qov_socket_accept_token(sock, token, c.wait_ms, c.token_ms);
      double waited = seconds_now() - start;
      if (silent >= 0) close(silent);
      printf("%d %s\n", link, waited >= c.wait_ms / 1000.0 - 0.01 && waited < 5.0 ? "deadline kept" : "wrong wait");
      return 0;
    });
    EXPECT_EQ(r.out, "-1 deadline kept\n") << c.silent_client;
  }
}
