// A library the tests preload into the real program (LD_PRELOAD) to refuse one request of operator
// new inside a subtask, as a container that cannot grow meets it when memory runs out: the request
// throws std::bad_alloc.  Every other request goes to the allocator the program would have used.
//
// A subtask is a process the program forked for a parallel stage; it is told by the parent-death
// signal the program gives each subtask (prctl PR_SET_PDEATHSIG), which no other process of the run
// has.  Settings, from the environment:
//   REFUSE_NEW_AT=k     the k-th request of the chosen subtask (from 1) is refused;
//   REFUSE_NEW_FORK=f   the subtask that is the f-th process forked by the run (from 1; 0 or unset:
//                       every subtask).
// Each process forked writes "** process forked <f>" to standard error as it starts (so that a run
// tells how many it forked), and each refusal "** operator new refused in subtask <f>".
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

long refuse_at = 0;     // 0: the library does nothing
long refuse_fork = 0;   // 0: every subtask
long fork_ordinal = 0;  // this process's place among the forks of the run (0 in the first process)
long forks_made = 0;    // forks made by this process (the run's lead makes them all)
long requests = 0;      // requests counted in this subtask
bool subtask = false;

void tell(const char *what, long ordinal)
{
  char line[64];
  const int n = snprintf(line, sizeof line, "** %s %ld\n", what, ordinal);
  if (n > 0 && write(2, line, (size_t)n) != n) {
  }
}

void after_fork_child(void)
{
  fork_ordinal = ++forks_made;
  requests = 0;
  tell("process forked", fork_ordinal);
}

void after_fork_parent(void) { ++forks_made; }

__attribute__((constructor)) void read_settings(void)
{
  const char *at = getenv("REFUSE_NEW_AT");
  const char *fork = getenv("REFUSE_NEW_FORK");
  refuse_at = at ? atol(at) : 0;
  refuse_fork = fork ? atol(fork) : 0;
  if (refuse_at > 0) pthread_atfork(nullptr, after_fork_parent, after_fork_child);
}

bool in_subtask(void)
{
  if (subtask || fork_ordinal == 0) return subtask;
  int sig = 0;
  subtask = prctl(PR_GET_PDEATHSIG, &sig) == 0 && sig == SIGTERM;
  return subtask;
}

bool refuse(void)
{
  if (refuse_at < 1 || !in_subtask()) return false;
  if (refuse_fork > 0 && fork_ordinal != refuse_fork) return false;
  if (++requests != refuse_at) return false;
  tell("operator new refused in subtask", fork_ordinal);
  return true;
}

template <typename Fn>
Fn next(const char *name)
{
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void *operator new(std::size_t n)
{
  static auto real = next<void *(*)(std::size_t)>("_Znwm");
  if (refuse()) throw std::bad_alloc();
  return real(n);
}

void *operator new[](std::size_t n)
{
  static auto real = next<void *(*)(std::size_t)>("_Znam");
  if (refuse()) throw std::bad_alloc();
  return real(n);
}
