// Environment settings, clock and host facts.
#ifndef QOV_SYSTEM_H
#define QOV_SYSTEM_H

const char *qov_datetime(void);
const char *qov_hostname(void);
int qov_mb_memory(void);

#endif
