// The web browsers tried for the HTML manual, and the launch.
#ifndef QOV_BROWSER_H
#define QOV_BROWSER_H

// Each setter stores a browser name (at most 79 characters; a longer one is
// refused with a warning). Returns 1 when stored.
int qov_set_browser0(const char *name);
int qov_set_browseru1(const char *name);
int qov_set_browseru2(const char *name);
int qov_set_browserw1(const char *name);
int qov_set_browserw2(const char *name);
int qov_set_browserd1(const char *name);
int qov_set_browserd2(const char *name);

// The stored name: 0 primary, 1..2 Unix fallbacks, 3..4 Windows, 5..6 Mac OS X.
const char *qov_browser_name(int which);

// The manual's address, "file://" + QOV_ROOT + "/doc/qov_manual.html";
// null when it does not fit a path.
const char *qov_manual_url(void);

// Logs the manual's address and file name (with a warning when the file is
// missing), then starts the first of primary, unix 1, unix 2 and xdg-open
// that runs, on the manual; returns the child's pid, or 0 when none could be
// started.
int qov_start_browser(void);

#endif
