// Test helpers that look at a run of the program and at what it leaves on the system: the system call
// a process waits in, the processes still running in its process group, the System V objects its
// lead made, and whether a translation-matrix cache holds only whole files (each matrix file checked
// against its own check record, with an FNV-1a hash computed here, and no temporary file of an
// unfinished write).
#ifndef QOV_TESTS_RUNTIME_PROCESS_PROBE_H
#define QOV_TESTS_RUNTIME_PROCESS_PROBE_H

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/child_run.h"

// Processes of a process group that are still running (zombies excepted).
inline std::vector<pid_t> processes_in_group(pid_t group)
{
  std::vector<pid_t> found;
  for (pid_t pid : all_processes()) {
    const std::vector<std::string> f = proc_stat_fields(pid);
    if (f.size() > 2 && f[0] != "Z" && std::atol(f[2].c_str()) == group) found.push_back(pid);
  }
  return found;
}

// The system call a process is blocked in (its number, as SYS_futex), or -1 while it runs.
inline long blocked_in(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return in >> number ? number : -1;
}

// System V objects tied to a process: shared memory segments it created (from /proc/sysvipc/shm)
// and semaphore sets it last operated on (a set's maker initialises it).
inline int ipc_objects_of(pid_t pid)
{
  int count = 0;
  std::string line;
  std::ifstream shm("/proc/sysvipc/shm");
  std::getline(shm, line);  // column titles
  while (std::getline(shm, line)) {
    std::istringstream f(line);
    long key, id, perms, size, cpid;
    if (f >> key >> id >> perms >> size >> cpid && cpid == pid) count++;
  }
  std::ifstream sem("/proc/sysvipc/sem");
  std::getline(sem, line);
  while (std::getline(sem, line)) {
    std::istringstream f(line);
    long key, id;
    if (f >> key >> id && semctl((int)id, 0, GETPID) == pid) count++;
  }
  return count;
}

// What in a translation-matrix cache folder is not a whole file: one line per fault, empty when
// every entry is a matrix file ("qov_h_12.dat", "qov_e_p50.dat") whose size, count and hash agree
// with its closing check record, or the Wigner table.
inline std::string cache_faults(const std::string &dir)
{
  static const std::regex matrix_name("qov_[eh]_p?[0-9]+[.]dat");
  std::string faults;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ignored)) {
    const std::string name = entry.path().filename();
    if (name == "qov_wigner.asc") continue;
    if (!std::regex_match(name, matrix_name)) {
      faults += name + ": not a cache file\n";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct {
      char magic[8];
      uint32_t element_size;
      int32_t basis, order, code;
      uint64_t count, hash;
    } check;
    static_assert(sizeof check == 40, "the check record is 40 bytes");
    if (bytes.size() < sizeof check) {
      faults += name + ": shorter than its check record\n";
      continue;
    }
    memcpy(&check, bytes.data() + bytes.size() - sizeof check, sizeof check);
    const uint64_t values = bytes.size() - sizeof check;
    if (memcmp(check.magic, "QOVCHK03", 8) != 0 || (check.element_size != 4 && check.element_size != 8) ||
        values != check.count * check.element_size) {
      faults += name + ": its check record does not frame it\n";
      continue;
    }
    // The record names the matrix of the file's name: kind letter and distance code.
    const bool fraction = name[6] == 'p';
    const int code = (fraction ? -1 : 1) * std::stoi(name.substr(fraction ? 7 : 6));
    if (check.basis != (name[4] == 'h' ? 1 : 0) || check.code != code)
      faults += name + ": its check record names another matrix\n";
    // FNV-1a over the values and then the record's first 32 bytes, as 8-byte words, a last part
    // word padded with zero bytes.
    uint64_t hash = 0xcbf29ce484222325ULL;
    const std::string hashed = bytes.substr(0, values) + std::string((8 - values % 8) % 8, '\0') +
                               bytes.substr(values, 32);
    for (uint64_t i = 0; i < hashed.size(); i += 8) {
      uint64_t word = 0;
      memcpy(&word, hashed.data() + i, 8);
      hash = (hash ^ word) * 0x100000001b3ULL;
    }
    if (hash != check.hash) faults += name + ": its values do not hash to its check record\n";
  }
  return faults;
}

#endif
