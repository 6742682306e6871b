// Saving a file whole or not at all: the text goes to a new file beside the target, which takes the
// target's name only when every write and the close succeeded.  Where no file can be made beside the
// target (a folder that takes no new file, a name too long for the temporary suffix) the text is
// staged whole elsewhere and copied over the target only when room for it is reserved; meanwhile the
// old bytes are kept in a rescue file "<name>.old-XXXXXX" (beside the target, else in $TMPDIR or
// /tmp) and put back if the copy fails or the run stops.  A failed save leaves the older file byte
// for byte as it was and no temporary file behind (also when the run stops meanwhile).  Only when
// the put-back fails too (or the run is killed during the copy) does the rescue file stay, named in
// an error.  A name of one of the descriptors the run was given (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N) is written through that descriptor, appended to what the run wrote there; one the
// program opened itself is refused (EBADF), as is a target that is the session log file (EBUSY), the
// log untouched.
#ifndef QOV_SAVE_H
#define QOV_SAVE_H

#include <sys/types.h>

#include <string>

#include "runtime/qov_file.h"

// A new file "<dir>/.<name>.XXXXXX" beside `path`, mode 0666 under the umask (the mode of the file
// it replaces when there is one), close-on-exec: its descriptor, or -1 with errno set (the reason the
// file could not be made).  A target that exists and may not be written is refused (EACCES) as a
// plain open would refuse it.  A target that is no regular file (a device, a pipe) is opened directly,
// one of the run's own descriptors (/dev/stdout) is copied; a writable file in a folder where no new
// file may be made, or a name too long for the suffix, gets a staged save (an anonymous file, copied
// over the target by qov_save_commit).  `temporary` is left empty for all three.
int qov_save_temporary(const std::string &path, std::string &temporary);

// Streams: compressed as the target's name asks (".gz", ".bz2").  A target that is no regular file
// (a device, a pipe) is opened and written directly; one of the run's own descriptors is written
// through a copy of it.  qov_save_close returns 0
// when the file took its name, else -1 with errno set; qov_save_discard drops what was written.
qov_file *qov_save_open(const char *path);
int qov_save_close(qov_file *file);
void qov_save_discard(qov_file *file);

// Descriptor form of the last step: fsync and close `fd`, then rename `temporary` to `path` and sync
// the folder; on any failure the temporary file is removed.  (A stream save is synced once by name
// after its close, then renamed and its folder synced the same way.)  0 on success, else -1 with errno set.
int qov_save_commit(int fd, const std::string &temporary, const std::string &path);
void qov_save_abandon(int fd, const std::string &temporary);  // close and remove, keeping errno

// The session log file of another process of the run (the lead, as seen from its message window),
// by device and inode: refused as a target from then on, as this process's own log is.
void qov_save_refuse_log(dev_t dev, ino_t ino);

// The text for the reason a save failed (errno `why`): the system's, or the save's own where the
// system's would mislead (the session log as a target, a descriptor the run was not given, a folder
// that takes no new file).
const char *qov_save_strerror(int why);

// Notes the descriptors open now as those the run was given, the only ones a save may be written
// through by name; called first thing at entry, before the program opens anything.  Until it is
// called, standard input, output and error are the given ones.
void qov_save_note_given_descriptors(void);

// Removes the temporary files of this process's unfinished saves (system calls only: also from a
// signal handler); run at exit.
void qov_save_remove_pending(void);

#endif
