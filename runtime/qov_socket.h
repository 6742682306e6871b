// Sockets on the local host and the version text.
#ifndef QOV_SOCKET_H
#define QOV_SOCKET_H

const char *qov_version(void);

#endif
