// Sockets of the message-window link on the local host, and the program's version text.
#ifndef QOV_SOCKET_H
#define QOV_SOCKET_H

#include <sys/types.h>

void qov_socket_startup(void);
int qov_socket_create(const char *host);
int qov_socket_port(int sock);
int qov_socket_accept(int sock);
int qov_socket_connect(const char *host, int port);
ssize_t qov_socket_send(int sock, const void *bytes, size_t length);
ssize_t qov_socket_recv(int sock, void *buffer, size_t length);
// 1 when the other end of a connected socket has closed it (its process ended or it shut the link)
// or the link has failed, as far as the kernel knows now; 0 otherwise.  Never waits.
int qov_socket_hung_up(int sock);

// The link's one-time token: QOV_SOCKET_TOKEN_LEN random hexadecimal digits (from the kernel's
// random source) and a terminator.  0 on success, -1 after a message.
enum { QOV_SOCKET_TOKEN_LEN = 32 };
int qov_socket_token(char token[QOV_SOCKET_TOKEN_LEN + 1]);

// Listens (backlog 1) and accepts connections until one sends `token` and a line end as its first
// bytes, within `token_ms` of its accept; any other connection is closed without a byte sent to it.
// Gives up `wait_ms` after the call.  Result: the connected socket (blocking, close-on-exec), or -1
// when the time ran out (no message) or listening failed (after a message).  The listening socket
// stays open: the caller closes it.
int qov_socket_accept_token(int sock, const char *token, int wait_ms, int token_ms);

const char *qov_version(void);
const char *qov_version_only(void);

#endif
