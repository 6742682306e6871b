// IPv4 TCP sockets for the link between the main process and its message-monitor copy: a listening
// socket bound to a free port of the loopback address, one accepted connection, and a client that
// connects back with retries.  Every socket is close-on-exec, and sends never raise SIGPIPE.  Only a
// client that proves it was started by us (a one-time token as its first line) is accepted, within a
// deadline.  Also holds the version text.  The module keeps only the start-up flag; the caller owns the sockets.
#include "runtime/qov_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/qov_logger.h"

enum { CONNECT_RETRIES = 10 };

static const char version_text[] = "Qov 4.5";
static int socket_first = 1;

void qov_socket_startup(void) { socket_first = 0; }

// The first IPv4 address of a host name; false when the name cannot be looked up.
static bool host_address(const char *host, struct in_addr *address)
{
  struct addrinfo hints, *found = nullptr;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<struct sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

static int stream_socket(void) { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int qov_socket_create(const char *host)
{
  qov_socket_startup();
  struct in_addr address;
  if (!host_address(host, &address)) {
    qov_err("qov_socket_create: gethostbyname(%s) failed. Bad hosts file? Try: qov -stdout\n",
            host ? host : "");
    return -1;
  }
  int sock = stream_socket();
  if (sock < 0) {
    qov_err("socket() failed: [%s]\n", strerror(errno));
    return -1;
  }
  // The link carries the whole log, so it listens on the loopback address only.
  struct sockaddr_in local;
  memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(0);
  if (bind(sock, reinterpret_cast<struct sockaddr *>(&local), sizeof local) != 0) {
    qov_err("bind() failed: [%s]\n", strerror(errno));
    close(sock);
    return -1;
  }
  return sock;
}

int qov_socket_port(int sock)
{
  struct sockaddr_in local;
  socklen_t length = sizeof local;
  int status = getsockname(sock, reinterpret_cast<struct sockaddr *>(&local), &length);
  if (status != 0) {
    qov_err("getsockname() failed: %d", status);
    return -1;
  }
  return ntohs(local.sin_port);
}

int qov_socket_accept(int sock)
{
  if (listen(sock, 1) != 0) {
    qov_err("listen() failed: [%s]\n", strerror(errno));
    return -1;
  }
  int connected;
  do {
    connected = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connected < 0 && errno == EINTR);
  if (connected < 0) {
    qov_err("accept() failed: [%s]\n", strerror(errno));
    return -1;
  }
  return connected;
}

int qov_socket_connect(const char *host, int port)
{
  struct in_addr address;
  if (!host_address(host, &address)) {
    qov_err("qov_socket_connect: gethostbyname(%s) failed. Bad hosts file? Try: qov -stdout\n",
            host ? host : "");
    return -1;
  }
  struct sockaddr_in remote;
  memset(&remote, 0, sizeof remote);
  remote.sin_family = AF_INET;
  remote.sin_addr = address;
  remote.sin_port = htons((unsigned short)port);
  for (int attempt = 0;; attempt++) {
    int sock = stream_socket();
    if (sock < 0) break;
    if (connect(sock, reinterpret_cast<struct sockaddr *>(&remote), sizeof remote) == 0) return sock;
    int saved = errno;
    close(sock);
    errno = saved;
    if (saved != ECONNREFUSED || attempt >= CONNECT_RETRIES) break;
    sleep(1);
  }
  qov_err("connect() failed: [%s]\n", strerror(errno));
  return -1;
}

int qov_socket_token(char token[QOV_SOCKET_TOKEN_LEN + 1])
{
  unsigned char bytes[QOV_SOCKET_TOKEN_LEN / 2];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  if (got < sizeof bytes) {  // a kernel without getrandom: the random device instead
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    got = 0;
    while (fd >= 0 && got < sizeof bytes) {
      ssize_t n = read(fd, bytes + got, sizeof bytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += (size_t)n;
    }
    if (fd >= 0) close(fd);
  }
  if (got < sizeof bytes) {
    qov_err("Failed to make a token for the Message Window link.\n");
    token[0] = '\0';
    return -1;
  }
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < sizeof bytes; i++) {
    token[2 * i] = hex[bytes[i] >> 4];
    token[2 * i + 1] = hex[bytes[i] & 15];
  }
  token[QOV_SOCKET_TOKEN_LEN] = '\0';
  return 0;
}

static double now_ms(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Waits for `fd` to be readable until the monotonic time `until` (ms): 1 readable, 0 timed out.
static int readable_by(int fd, double until)
{
  for (;;) {
    double left = until - now_ms();
    if (left <= 0) return 0;
    struct pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, 1, (int)left + 1);
    if (n > 0) return 1;
    if (n < 0 && errno != EINTR) return 0;
  }
}

// Reads the first line of a new connection, one byte at a time so nothing after it is taken, and
// compares it with the token.  A client that stays silent is given up at `until`.
static bool sends_token(int link, const char *token, double until)
{
  size_t want = strlen(token);
  for (size_t got = 0; got <= want; got++) {
    if (!readable_by(link, until)) return false;
    char c;
    ssize_t n;
    do {
      n = recv(link, &c, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return false;
    if (got == want) return c == '\n';
    if (c != token[got]) return false;
  }
  return false;
}

int qov_socket_accept_token(int sock, const char *token, int wait_ms, int token_ms)
{
  if (!token || !*token) return -1;
  if (listen(sock, 1) != 0) {
    qov_err("listen() failed: [%s]\n", strerror(errno));
    return -1;
  }
  const double deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
  while (readable_by(sock, deadline)) {
    int link = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (link < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      qov_err("accept() failed: [%s]\n", strerror(errno));
      return -1;
    }
    double until = now_ms() + (token_ms > 0 ? token_ms : 0);
    if (sends_token(link, token, until < deadline ? until : deadline)) return link;
    close(link);
  }
  return -1;
}

ssize_t qov_socket_send(int sock, const void *bytes, size_t length)
{
  return send(sock, bytes, length, MSG_NOSIGNAL);
}

ssize_t qov_socket_recv(int sock, void *buffer, size_t length)
{
  return recv(sock, buffer, length, 0);
}

// A send to a peer that has gone still succeeds once (the bytes are lost and the peer answers with a
// reset), so a sender that must not lose text asks first.  The peer's close arrives as a hang-up of
// its side; data waiting to be read is not a hang-up.
int qov_socket_hung_up(int sock)
{
  struct pollfd p = {sock, POLLRDHUP, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return 1;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) ? 1 : 0;
}

const char *qov_version(void) { return version_text; }

// The release number alone: the tail of the version text after the product name.
const char *qov_version_only(void) { return strchr(version_text, ' ') + 1; }
