// stride: prints the secondary structure of a PDB file as "ASG" lines, for qov's cartoons.
//
// Usage: stride file.pdb[.gz|.bz2]
//
// The structure is copied, cleaned (first model's ATOM records only, blank chain ids replaced, HEADER
// and CRYST1 added when missing), into a private temporary directory and handed to mkdssp; the DSSP classes come back as
// ASG lines with the class letter in column 25 (H, G, I, E, B and T kept; every other class is C).
// Without mkdssp, or when it fails, one error goes to standard error and every residue is coil.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/qov_file.h"

struct residue {
  char chain;
  std::string id;    // residue number and insertion code, no blanks
  std::string name;  // three-letter name
  char ss;
};

static std::string trimmed(const std::string &s)
{
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

static bool read_lines(const char *path, std::vector<std::string> &lines)
{
  qov_file *in = qov_fopen(path, "r");
  if (!in) return false;
  std::string line;
  int c;
  while ((c = qov_fgetc(in)) != -1) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += (char)c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  qov_fclose(in);
  return true;
}

static bool is_record(const std::string &line, const char *name)
{
  return line.compare(0, strlen(name), name) == 0;
}

// A chain letter the file does not use, which stands in for a blank chain id (mkdssp refuses those).
static char spare_chain(const std::vector<std::string> &lines)
{
  std::string used;
  for (const std::string &l : lines)
    if (l.size() > 21 && (is_record(l, "ATOM  ") || is_record(l, "HETATM"))) used += l[21];
  for (char c : std::string("ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210"))
    if (used.find(c) == std::string::npos) return c;
  return 'A';
}

// Keeps the first model's amino-acid and nucleotide atoms (ATOM records) in file order for mkdssp,
// and collects one entry per residue of every atom record.
static void clean_structure(const std::vector<std::string> &lines, char blank, std::string &text,
                            std::vector<residue> &residues)
{
  bool header = false, cryst = false;
  for (const std::string &l : lines) {
    if (is_record(l, "HEADER")) header = true;
    if (is_record(l, "CRYST1")) cryst = true;
  }
  if (!header) text += "HEADER    UNKNOWN                                 01-JAN-00   XXXX              \n";
  for (const std::string &l : lines)
    if (is_record(l, "HEADER")) text += l + "\n";
  if (!cryst) text += "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1          \n";
  std::string last_key;
  for (const std::string &l : lines) {
    if (is_record(l, "ENDMDL")) break;
    if (is_record(l, "CRYST1")) text += l + "\n";
    bool atom = is_record(l, "ATOM  ") || is_record(l, "HETATM");
    if (is_record(l, "ATOM  ") && l.size() > 21) {
      std::string copy = l;
      if (copy[21] == ' ') copy[21] = blank;
      text += copy + "\n";
    }
    if (!atom || l.size() < 27) continue;
    std::string key = l.substr(17, 10);
    if (key == last_key) continue;
    last_key = key;
    residues.push_back({l[21], trimmed(l.substr(22, 5)), trimmed(l.substr(17, 3)), 'C'});
  }
  text += "END\n";
}

static int run_program(const char *program, const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(program, argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Reads the residue table of a classic DSSP file into the residue list.
static int read_dssp(const char *path, char blank, std::vector<residue> &residues)
{
  std::vector<std::string> lines;
  if (!read_lines(path, lines)) return 0;
  std::map<std::string, char> classes;
  bool table = false;
  for (const std::string &l : lines) {
    if (!table) {
      table = l.compare(0, 12, "  #  RESIDUE") == 0;
      continue;
    }
    if (l.size() < 17 || l[13] == '!') continue;
    char chain = l[11] == blank ? ' ' : l[11];
    std::string key = std::string(1, chain) + trimmed(l.substr(5, 6));
    classes[key] = l[16];
  }
  int found = 0;
  for (residue &r : residues) {
    auto it = classes.find(std::string(1, r.chain) + r.id);
    if (it == classes.end()) continue;
    found++;
    r.ss = strchr("HGIEBT", it->second) && it->second != '\0' ? it->second : 'C';
  }
  return found;
}

static void print_assignments(const std::vector<residue> &residues)
{
  int n = 0;
  for (const residue &r : residues) {
    char chain = r.chain == ' ' ? '-' : r.chain;
    printf("ASG  %-3.3s %c%5s %4d    %c\n", r.name.c_str(), chain, r.id.c_str(), ++n, r.ss);
  }
}

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "Usage: stride file.pdb\n");
    return 2;
  }
  std::vector<std::string> lines;
  if (!read_lines(argv[1], lines)) {
    fprintf(stderr, "stride: cannot read %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  std::string text;
  std::vector<residue> residues;
  char blank = spare_chain(lines);
  clean_structure(lines, blank, text, residues);

  char dir[] = "/tmp/qov_stride_XXXXXX";
  if (!mkdtemp(dir)) {
    fprintf(stderr, "stride: cannot make a temporary directory: %s\n", strerror(errno));
    print_assignments(residues);
    return 1;
  }
  std::string pdb = std::string(dir) + "/in.pdb", dssp = std::string(dir) + "/out.dssp";
  FILE *out = fopen(pdb.c_str(), "w");
  bool written = out && fputs(text.c_str(), out) >= 0;
  if (out && fclose(out) != 0) written = false;
  int status = written ? run_program("mkdssp", {"--output-format", "dssp", pdb, dssp}) : -1;
  int found = status == 0 ? read_dssp(dssp.c_str(), blank, residues) : 0;
  unlink(pdb.c_str());
  unlink(dssp.c_str());
  rmdir(dir);

  if (status != 0 || (found == 0 && !residues.empty())) {
    if (status == 127)
      fprintf(stderr, "stride: mkdssp is not installed (Debian package dssp): %s is all coil\n", argv[1]);
    else
      fprintf(stderr, "stride: mkdssp failed on %s: it is all coil\n", argv[1]);
    print_assignments(residues);
    return 1;
  }
  print_assignments(residues);
  return 0;
}
