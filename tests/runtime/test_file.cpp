// The file layer reads and writes plain, gzip and bzip2 files by extension, ends cleanly on truncated
// compressed input, and runs child programs through pipes without a shell, reporting exec failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "tests/runtime/child_run.h"

namespace {

class FileTest : public testing::Test {
 protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/qov_file_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override
  {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  static std::string raw(const std::string &p) { return read_file_text(p); }

  // Every byte through qov_fgetc until -1.
  static std::string read_all(qov_file *f)
  {
    std::string text;
    int c;
    while ((c = qov_fgetc(f)) >= 0) text += (char)c;
    return text;
  }

  static std::string sample_text(int lines)
  {
    std::string text;
    char line[96];
    for (int i = 0; i < lines; i++) {
      snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n", i + 1,
               i / 10 + 1, i * 0.125, -i * 0.5, i * 0.03125);
      text += line;
    }
    return text;
  }

  std::string dir_;
};

TEST_F(FileTest, ChoosesTheKindByExtensionAndRoundTrips)
{
  struct Case {
    const char *name;
    unsigned char kind;
    const char *magic;  // first bytes on disc
  } cases[] = {
      {"a.pdb.gz", QOV_FILE_GZIP, "\x1f\x8b"}, {"a.bz2", QOV_FILE_BZIP2, "BZh9"}, {"a.bz", QOV_FILE_BZIP2, "BZh9"},
      {"a.GZ", 0, "HEADER"},                   {"noext", 0, "HEADER"},            {"a.gz.txt", 0, "HEADER"},
  };
  const std::string text = "HEADER    test\n" + sample_text(300) + "END";
  for (const Case &c : cases) {
    qov_file *w = qov_fopen(path(c.name).c_str(), "w");
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2), c.kind) << c.name;
    EXPECT_TRUE(w->flags & QOV_FILE_WRITE);
    for (size_t at = 0; at < text.size(); at += 500)
      qov_fprintf(w, "%s", text.substr(at, 500).c_str());
    EXPECT_EQ(qov_fclose(w), 0) << c.name;
    EXPECT_EQ(raw(path(c.name)).compare(0, strlen(c.magic), c.magic), 0) << c.name;

    qov_file *r = qov_fopen(path(c.name).c_str(), "r");
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_FALSE(r->flags & QOV_FILE_WRITE);
    EXPECT_EQ(read_all(r), text) << c.name;  // the bzip2 text ends without a newline
    EXPECT_EQ(qov_fgetc(r), -1);             // the end stays the end
    EXPECT_EQ(qov_fclose(r), 0);
  }
}

TEST_F(FileTest, ModeTextIsScannedForWAndBOnly)
{
  std::ofstream(path("m.txt")) << "x";
  struct Case {
    const char *name, *mode;
    unsigned char flags;
  } cases[] = {
      {"m.txt", "r", 0},
      {"m.txt", "a", 0},  // any other letter reads
      {"m.txt", "rb", QOV_FILE_BINARY},
      {"m.txt", "r+", 0},
  };
  for (const Case &c : cases) {
    qov_file *f = qov_fopen(path(c.name).c_str(), c.mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags, c.flags) << c.mode;
    EXPECT_EQ(qov_fgetc(f), 'x');
    qov_fclose(f);
  }
  qov_file *w = qov_fopen(path("m.gz").c_str(), "w");
  qov_fprintf(w, "zz");
  qov_fclose(w);
  qov_file *r1 = qov_fopen(path("m.gz").c_str(), "r");
  qov_file *r2 = qov_fopen(path("m.gz").c_str(), "rb");
  EXPECT_EQ(r1->flags, r2->flags);
  EXPECT_EQ(r1->flags, QOV_FILE_GZIP | QOV_FILE_BINARY);
  qov_fclose(r1);
  qov_fclose(r2);
  errno = 0;
  EXPECT_EQ(qov_fopen(dir_.c_str(), "r"), nullptr);  // a directory is no file to read
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(qov_fopen(path("missing.txt").c_str(), "r"), nullptr);
  EXPECT_EQ(qov_fopen(path("missing.bz2").c_str(), "r"), nullptr);
  EXPECT_EQ(qov_fopen(path("missing.gz").c_str(), "r"), nullptr);
  EXPECT_EQ(qov_fclose(nullptr), -1);
}

TEST_F(FileTest, FprintfWritesAtMost1023Characters)
{
  for (const char *name : {"long.txt", "long.gz", "long.bz2"}) {
    qov_file *w = qov_fopen(path(name).c_str(), "w");
    ASSERT_NE(w, nullptr);
    qov_fprintf(w, "%s", std::string(2000, 'q').c_str());
    qov_fprintf(w, "|tail");
    qov_fclose(w);
    qov_file *r = qov_fopen(path(name).c_str(), "r");
    EXPECT_EQ(read_all(r), std::string(1023, 'q') + "|tail") << name;
    qov_fclose(r);
  }
}

TEST_F(FileTest, TruncatedCompressedInputEndsTheReadCleanly)
{
  const std::string text = sample_text(4000);
  for (const char *name : {"cut.pdb.gz", "cut.pdb.bz2"}) {
    qov_file *w = qov_fopen(path(name).c_str(), "w");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(qov_fwrite(w, text.data(), (int)text.size()), (int)text.size());
    qov_fclose(w);
    std::string whole = raw(path(name));
    ASSERT_GT(whole.size(), 1000u);
    for (size_t keep : {whole.size() / 2, whole.size() - 5, (size_t)12}) {
      std::ofstream(path(name), std::ios::binary | std::ios::trunc) << whole.substr(0, keep);
      qov_file *r = qov_fopen(path(name).c_str(), "r");
      ASSERT_NE(r, nullptr) << name;
      std::string got = read_all(r);
      if (keep <= whole.size() / 2) {
        EXPECT_LT(got.size(), text.size()) << name << " " << keep;
      }
      EXPECT_EQ(got, text.substr(0, got.size())) << name << " " << keep;  // what came is right
      EXPECT_EQ(qov_fgetc(r), -1);
      char line[100];
      EXPECT_EQ(qov_freadln(r, sizeof line, line), -1);
      qov_fclose(r);
    }
  }
}

// A compressed stream that cannot be read to its end says why, in the decompressor's words and
// without zlib's copy of the file name; one that reads whole gives no reason.  A stream cut short
// gives the text as written up to the cut; a damaged one may give bytes that are not the text
// before its check fails (bzip2 checks a block of up to 900 kB after handing it out).
TEST_F(FileTest, DamagedCompressedInputGivesTheDecompressorsReason)
{
  const std::string text = sample_text(4000);
  enum Damage { NONE, CUT_HALF, FLIP_MIDDLE, FLIP_FROM_END };
  struct Case {
    const char *name;
    Damage damage;
    size_t at;           // FLIP_FROM_END: bytes from the end
    const char *reason;  // null: none; ending in '*': a prefix
  } cases[] = {
      {"whole.gz", NONE, 0, nullptr},
      {"whole.bz2", NONE, 0, nullptr},
      {"cut.gz", CUT_HALF, 0, "gzip: unexpected end of file"},
      {"cut.bz2", CUT_HALF, 0, "bzip2: unexpected end of file"},
      {"crc.gz", FLIP_FROM_END, 6, "gzip: incorrect data check"},  // the CRC-32 of the trailer
      {"size.gz", FLIP_FROM_END, 2, "gzip: incorrect length check"},
      {"middle.gz", FLIP_MIDDLE, 0, "gzip: *"},
      {"middle.bz2", FLIP_MIDDLE, 0, "bzip2: damaged data: a block fails its integrity check"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qov_file *w = qov_fopen(path(c.name).c_str(), "w");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(qov_fwrite(w, text.data(), (int)text.size()), (int)text.size());
    ASSERT_EQ(qov_fclose(w), 0);
    std::string bytes = raw(path(c.name));
    if (c.damage == CUT_HALF) bytes.resize(bytes.size() / 2);
    if (c.damage == FLIP_MIDDLE) bytes[bytes.size() / 2] ^= 0x10;
    if (c.damage == FLIP_FROM_END) bytes[bytes.size() - c.at] ^= 0x01;
    std::ofstream(path(c.name), std::ios::binary | std::ios::trunc) << bytes;

    qov_file *r = qov_fopen(path(c.name).c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(qov_ferror(r), nullptr);  // nothing is wrong before the damage is met
    std::string got = read_all(r);
    const char *reason = qov_ferror(r);
    if (!c.reason) {
      EXPECT_EQ(reason, nullptr) << reason;
      EXPECT_EQ(got, text);
    } else {
      ASSERT_NE(reason, nullptr);
      std::string want = c.reason;
      if (want.back() == '*')
        EXPECT_EQ(std::string(reason).compare(0, want.size() - 1, want, 0, want.size() - 1), 0) << reason;
      else
        EXPECT_STREQ(reason, c.reason);
      EXPECT_EQ(std::string(reason).find(dir_), std::string::npos) << reason;
      if (c.damage == CUT_HALF) {
        EXPECT_EQ(got, text.substr(0, got.size()));
      }
      // A rewind that starts the stream over clears the reason until the damage is met again.
      if (qov_rewind(r) == 0) {
        EXPECT_EQ(qov_ferror(r), nullptr);
        read_all(r);
        EXPECT_NE(qov_ferror(r), nullptr);
      }
    }
    qov_fclose(r);
  }

  // Plain text under a bzip2 name is no bzip2 stream; under a gzip name zlib reads it as it is.
  std::ofstream(path("text.bz2")) << "ATOM\n";
  std::ofstream(path("text.gz")) << "ATOM\n";
  qov_file *r = qov_fopen(path("text.bz2").c_str(), "r");
  EXPECT_EQ(read_all(r), "");
  EXPECT_STREQ(qov_ferror(r), "bzip2: not bzip2 data");
  qov_fclose(r);
  r = qov_fopen(path("text.gz").c_str(), "r");
  EXPECT_EQ(read_all(r), "ATOM\n");
  EXPECT_EQ(qov_ferror(r), nullptr);
  qov_fclose(r);

  // zlib names a descriptor "<fd:N>": that is left out too.
  int fd = open(path("cut.gz").c_str(), O_RDONLY);
  r = qov_fdopen(fd, "r", QOV_FILE_GZIP);
  ASSERT_NE(r, nullptr);
  read_all(r);
  EXPECT_STREQ(qov_ferror(r), "gzip: unexpected end of file");
  qov_fclose(r);

  // A plain stream whose read fails gives the system's reason.
  fd = open(dir_.c_str(), O_RDONLY);
  r = qov_fdopen(fd, "r", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(qov_fgetc(r), -1);
  EXPECT_STREQ(qov_ferror(r), strerror(EISDIR));
  qov_fclose(r);
}

TEST_F(FileTest, RewindStartsOverOnFilesAndChangesNothingOnPipes)
{
  const std::string text = "first\nsecond\n";
  for (const char *name : {"rw.txt", "rw.gz", "rw.bz2"}) {
    qov_file *w = qov_fopen(path(name).c_str(), "w");
    qov_fprintf(w, "%s", text.c_str());
    qov_fclose(w);
    qov_file *r = qov_fopen(path(name).c_str(), "r");
    EXPECT_EQ(read_all(r), text) << name;
    EXPECT_EQ(qov_rewind(r), 0);
    EXPECT_EQ(qov_fgetc(r), 'f') << name;
    EXPECT_EQ(read_all(r), text.substr(1)) << name;
    qov_fclose(r);
  }
  qov_file *p = qov_popen_read("printf", "abc", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qov_fgetc(p), 'a');
  EXPECT_EQ(qov_rewind(p), 0);
  EXPECT_EQ(qov_fgetc(p), 'b');
  EXPECT_EQ(qov_fclose(p), 0);
}

TEST_F(FileTest, BlockReadsAndWritesReportAsDocumented)
{
  qov_file *w = qov_fopen(path("b.txt").c_str(), "wb");
  EXPECT_EQ(qov_fwrite(w, "0123456789", 10), 1);  // plain: 1 when all n bytes went through
  EXPECT_EQ(qov_fputc('!', w), '!');
  qov_fclose(w);
  char buf[16] = {0};
  qov_file *r = qov_fopen(path("b.txt").c_str(), "rb");
  EXPECT_EQ(qov_fread(r, buf, 4), 1);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(qov_fread(r, buf, 10), 0);  // only 7 bytes left
  qov_fclose(r);

  qov_file *b = qov_fopen(path("b.bz2").c_str(), "w");
  EXPECT_EQ(qov_fwrite(b, "0123456789", 10), 10);
  EXPECT_EQ(qov_fputc('!', b), 1);
  qov_fclose(b);
  qov_file *rb = qov_fopen(path("b.bz2").c_str(), "r");
  EXPECT_EQ(qov_fread(rb, buf, 16), 11);  // the bytes that came with the end of the stream
  EXPECT_EQ(qov_fread(rb, buf, 16), 0);
  qov_fclose(rb);
}

TEST_F(FileTest, FdopenReadsDescriptorsOfEachKind)
{
  qov_file *w = qov_fopen(path("d.gz").c_str(), "w");
  qov_fprintf(w, "gz text\n");
  qov_fclose(w);
  int fd = open(path("d.gz").c_str(), O_RDONLY);
  qov_file *r = qov_fdopen(fd, "r", QOV_FILE_GZIP);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(read_all(r), "gz text\n");
  qov_fclose(r);

  std::ofstream(path("d.txt")) << "plain\n";
  fd = open(path("d.txt").c_str(), O_RDONLY);
  r = qov_fdopen(fd, "r", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags, 0);
  EXPECT_EQ(read_all(r), "plain\n");
  qov_fclose(r);
}

TEST_F(FileTest, PipesPassArgumentsLiterallyWithoutAShell)
{
  qov_file *p = qov_popen_read("echo", "$HOME;ls", "*");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags, QOV_FILE_PIPE);
  EXPECT_GT(p->child, 0);
  EXPECT_EQ(read_all(p), "$HOME;ls *\n");
  EXPECT_EQ(qov_fclose(p), 0);

  // A writing pipe feeds the program's standard input.
  std::string out = "of=" + path("piped.txt");
  qov_file *w = qov_popen_write("dd", out.c_str(), "status=none");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->flags, QOV_FILE_WRITE | QOV_FILE_PIPE);
  const std::string text = sample_text(2000);
  EXPECT_EQ(qov_fprintf(w, "HEADER\n"), 1);
  EXPECT_EQ(qov_fwrite(w, text.data(), (int)text.size()), 1);
  EXPECT_EQ(qov_fclose(w), 0);
  EXPECT_EQ(raw(path("piped.txt")), "HEADER\n" + text);
}

TEST_F(FileTest, ExecFailureIsReportedAndTheCallerSeesIt)
{
  testing::internal::CaptureStderr();
  EXPECT_EQ(qov_popen_read("qov-no-such-program", "x", nullptr), nullptr);
  EXPECT_EQ(qov_popen_write("qov-no-such-program", nullptr, nullptr), nullptr);
  EXPECT_EQ(qov_spawn_file("qov-no-such-program", "a", "b"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed to exec qov-no-such-program.\n** [No such file or directory]\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Failed to exec qov-no-such-program. [No such file or directory]\n"), std::string::npos)
      << err;

  // A program that starts but fails is reported when its pipe is closed.
  testing::internal::CaptureStdout();
  qov_file *w = qov_popen_write("false", nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(qov_fclose(w), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*Error* Program false ended with status 1.\n");
}

TEST_F(FileTest, WritingToAVanishedProgramGivesAnErrorNotSigpipe)
{
  qov_file *w = qov_popen_write("true", nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wait_for([w] { return process_ended(w->child); }));  // it ends without reading
  const std::string block(65536, 'x');
  int result = 1;
  for (int i = 0; i < 64 && result == 1; i++) result = qov_fwrite(w, block.data(), (int)block.size());
  EXPECT_EQ(result, 0);  // EPIPE came back as a failed write; the test process is still alive
  qov_fclose(w);
  struct sigaction now;
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the disposition is restored after the write
}

TEST_F(FileTest, SpawnedProgramsDropArgumentsAfterAnAbsentOne)
{
  std::string made = path("made");
  pid_t pid = qov_spawn_file("mkdir", made.c_str(), nullptr);
  ASSERT_GT(pid, 0);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(qov_filesize(made.c_str()), 0);

  // An empty first argument also drops the second: mkdir runs without operands and fails.
  std::string other = path("other");
  testing::internal::CaptureStderr();
  pid = qov_spawn_file("mkdir", "", other.c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_EQ(qov_filesize(other.c_str()), -1);
}

TEST_F(FileTest, SpawnListRunsTheFirstProgramThatStarts)
{
  std::string made = path("listed");
  const char *programs[] = {"qov-no-such-browser", "mkdir", "touch", nullptr};
  pid_t pid = qov_spawn_list(programs, made.c_str(), nullptr);
  ASSERT_GT(pid, 0);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));  // mkdir ran, not touch

  const char *none[] = {"qov-no-such-1", "qov-no-such-2", nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(qov_spawn_list(none, "x", nullptr), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("qov-no-such-2"), std::string::npos);
}

TEST_F(FileTest, ChildrenDoNotInheritOpenFiles)
{
  std::string name = path("private.log");
  qov_file *log = qov_fopen(name.c_str(), "w");
  qov_file *gz = qov_fopen(path("private.gz").c_str(), "w");
  qov_file *bz = qov_fopen(path("private.bz2").c_str(), "w");
  ASSERT_TRUE(log && gz && bz);
  qov_file *ls = qov_popen_read("ls", "-l", "/proc/self/fd");
  ASSERT_NE(ls, nullptr);
  std::string listing = read_all(ls);
  qov_fclose(ls);
  EXPECT_EQ(listing.find(dir_), std::string::npos) << listing;
  EXPECT_NE(listing.find("pipe:"), std::string::npos) << listing;  // its own output
  qov_fclose(log);
  qov_fclose(gz);
  qov_fclose(bz);
}

TEST_F(FileTest, ChildrenDoNotInheritTheLogFile)
{
  // In a forked copy, so the logger's state here stays as it was.
  std::string log = path("session.log.gz");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    qov_logger_name(log.c_str());
    qov_logger_state(1);
    qov_file *ls = qov_popen_read("ls", "-l", "/proc/self/fd");
    std::string listing = ls ? read_all(ls) : "no ls";
    if (ls) qov_fclose(ls);
    ssize_t w = write(out[1], listing.data(), listing.size());
    (void)w;
    _exit(qov_filesize(log.c_str()) >= 0 ? 0 : 2);  // the log was open while the child ran
  }
  close(out[1]);
  std::string listing = read_all_fd(out[0]);
  close(out[0]);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(listing.find("pipe:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("session.log"), std::string::npos) << listing;
}

}  // namespace

// A stream that cannot be read twice (here a pipe fed by a child) is copied whole, blank and long
// lines included, and then reads again from its start after a rewind, as a file does; a file is
// left as it is; a pipe that is not text is refused with the line reader's reason.
TEST_F(FileTest, CopyOnceMakesAPipeReadableTwice)
{
  auto piped = [](const std::string &text) {
    int ends[2];
    if (pipe(ends) != 0) return (qov_file *)nullptr;
    if (fork() == 0) {
      close(ends[0]);
      const char *p = text.data();
      size_t left = text.size();
      while (left > 0) {
        ssize_t w = write(ends[1], p, left);
        if (w <= 0) _exit(1);
        p += w;
        left -= (size_t)w;
      }
      _exit(0);
    }
    close(ends[1]);
    return qov_fdopen(ends[0], "r", 0);
  };
  auto lines_of = [](qov_file *f) {
    std::string all;
    char line[81];
    int number = 0, len;
    while ((len = qov_freadln_numbered(f, sizeof line, line, &number)) >= 0)
      all += std::to_string(number) + ":" + std::string(line, (size_t)len) + "\n";
    return all;
  };
  const std::string long_line(100000, 'r');
  const std::string text = "HEADER x\n\n\nATOM 1\r\n" + long_line + "\nEND";
  const std::string want = "1:HEADER x\n4:ATOM 1\n5:" + long_line.substr(0, 80) + "\n6:END\n";
  qov_file *f = piped(text);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(qov_fcopy_once(f), 0) << qov_ferror(f);
  for (int pass = 0; pass < 2; pass++) {
    EXPECT_EQ(lines_of(f), want);
    EXPECT_EQ(qov_ferror(f), nullptr);
    ASSERT_EQ(qov_rewind(f), 0);
  }
  qov_fclose(f);
  while (waitpid(-1, nullptr, 0) > 0) {
  }

  std::ofstream(path("plain.txt")) << text;
  f = qov_fopen(path("plain.txt").c_str(), "r");
  FILE *before = f->stream;
  EXPECT_EQ(qov_fcopy_once(f), 0);
  EXPECT_EQ(f->stream, before);
  EXPECT_EQ(lines_of(f), want);
  qov_fclose(f);

  f = piped("ok\n" + std::string(600, '\x01'));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qov_fcopy_once(f), -1);
  EXPECT_STREQ(qov_ferror(f), "not a text file: byte 0x01 near its start");
  char line[81];
  EXPECT_EQ(qov_freadln(f, sizeof line, line), -1);
  qov_fclose(f);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}
