// IPv4 TCP sockets for the link between the main process and its message-monitor copy: a listening
// socket bound to a free port of the loopback address, one accepted connection, and a client that
// connects back with retries.  Every socket is close-on-exec, and sends never raise SIGPIPE.  Also
// holds the version text.  The module keeps only the start-up flag; the caller owns the sockets.
#include "runtime/qov_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

ssize_t qov_socket_send(int sock, const void *bytes, size_t length)
{
  return send(sock, bytes, length, MSG_NOSIGNAL);
}

ssize_t qov_socket_recv(int sock, void *buffer, size_t length)
{
  return recv(sock, buffer, length, 0);
}

const char *qov_version(void) { return version_text; }

// The release number alone: the tail of the version text after the product name.
const char *qov_version_only(void) { return strchr(version_text, ' ') + 1; }
