// Reading a 100,000-atom PDB-sized text file line by line through the file layer (plain, gzip and
// bzip2), against `zcat file >/dev/null` on the same gzip file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/qov_file.h"
#include "runtime/qov_path.h"

namespace {

const int ATOMS = 100000;

// The sample files, written once: name.pdb, name.pdb.gz, name.pdb.bz2.
const std::string &sample_base(void)
{
  // The path doubles as the "done" flag: the first call writes all three files and later calls
  // return at once, so the benchmarks share one set.
  static std::string base;
  if (!base.empty()) return base;
  // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/qov_bench_file_XXXXXX";
  base = std::string(mkdtemp(tmpl)) + "/atoms.pdb";
  const char *names[] = {"ALA", "GLY", "SER", "LEU", "LYS", "ASP"};
  const char *atoms[] = {" N  ", " CA ", " C  ", " O  ", " CB "};
  for (const char *ext : {"", ".gz", ".bz2"}) {
    qov_file *f = qov_fopen((base + ext).c_str(), "w");
    if (!f) abort();
    qov_fprintf(f, "HEADER    BENCHMARK                               14-DEC-26   XXXX              \n");
    for (int i = 0; i < ATOMS; i++) {
      // Five atoms make a residue: atoms 0 to 4 give residue 1, and the last, 99999, gives 20000.
      int res = i / 5 + 1;
      // The remainders keep numbers within their columns. Atom 99999 gets serial 1 again; residue
      // 9999 prints as 0 on chain B, and 20000 as 2 on chain C.
      qov_fprintf(f, "ATOM  %5d %4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f           %c  \n", i % 99999 + 1,
                  atoms[i % 5], names[res % 6], 'A' + (res / 9999) % 26, res % 9999, (i % 97) * 1.013 - 40.0,
                  (i % 89) * 0.977 - 30.0, (i % 83) * 1.031 - 20.0, 1.0, 10.0 + (i % 50), "NCCOC"[i % 5]);
    }
    qov_fprintf(f, "END\n");
    qov_fclose(f);
  }
  return base;
}

void read_lines(benchmark::State &state, const char *ext)
{
  // Called before the timed loop, so writing the samples is not measured.
  std::string path = sample_base() + ext;
  long long bytes = 0;
  for (auto _ : state) {
    qov_file *f = qov_fopen(path.c_str(), "r");
    char line[128];
    int len, lines = 0;
    // A length of zero is an empty line and still counts; a negative one ends the loop.
    while ((len = qov_freadln(f, sizeof line, line)) >= 0) {
      bytes += len + 1;
      lines++;
    }
    qov_fclose(f);
    // The two extra lines are HEADER and END, so 100,002 are expected.
    if (lines != ATOMS + 2) state.SkipWithError("wrong line count");
  }
  state.SetBytesProcessed(bytes);
}

void BM_ReadLinesPlain(benchmark::State &state) { read_lines(state, ""); }
void BM_ReadLinesGzip(benchmark::State &state) { read_lines(state, ".gz"); }
void BM_ReadLinesBzip2(benchmark::State &state) { read_lines(state, ".bz2"); }

// zcat of the gzip file into /dev/null: the reference the gzip reader is held to (within 1.5x).
void BM_ZcatToDevNull(benchmark::State &state)
{
  std::string path = sample_base() + ".gz";
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 1);
      execlp("zcat", "zcat", path.c_str(), (char *)nullptr);
      // Reached only if execlp fails. _exit skips the exit handlers and stdio buffers inherited
      // from the parent, and 127 makes the check below report the failure.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("zcat failed");
  }
}

BENCHMARK(BM_ReadLinesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinesGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinesBzip2)->Unit(benchmark::kMillisecond);
// The work happens in a child process, so wall time is used; the parent's CPU time would leave
// zcat out.
BENCHMARK(BM_ZcatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
