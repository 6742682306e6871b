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

const char *qov_version(void);
const char *qov_version_only(void);

#endif
