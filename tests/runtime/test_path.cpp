// Paths keep their documented quirks, the data-file search walks its directories in order, and the
// line reader splits text the way every reader of the program expects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/qov_file.h"
#include "runtime/qov_path.h"

namespace {

class TempDir {
 public:
  TempDir()
  {
    char tmpl[] = "/tmp/qov_path_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir()
  {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name, const std::string &text) const
  {
    std::string p = path_ + "/" + name;
    std::ofstream(p) << text;
    return p;
  }

 private:
  std::string path_;
};

struct PathCase {
  const char *in;
  const char *second;  // the name for catpath
  const char *want;
};

TEST(Path, DirnameKeepsItsQuirks)
{
  const PathCase cases[] = {
      {"a/b/", nullptr, "a/b"}, {"a/b", nullptr, "a"},         {"/usr", nullptr, "/"},
      {"file.pdb", nullptr, "file.pdb"}, {"a\\b", nullptr, "a"}, {"/a/b/c.dat", nullptr, "/a/b"},
  };
  for (const PathCase &c : cases) EXPECT_STREQ(qov_dirname(c.in), c.want) << c.in;
  char cwd[512];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_STREQ(qov_dirname(""), cwd);
  EXPECT_STREQ(qov_dirname("."), cwd);
}

TEST(Path, CatpathHandlesDotsAndSeparators)
{
  const PathCase cases[] = {
      {"/usr/", "lib", "/usr/lib"}, {"/usr/lib", "..", "/usr"}, {"/usr", "..", "/"},
      {"/usr", ".", "/usr"},        {"", "x", "/x"},            {"/", "etc", "/etc"},
      {"a/b", "../", "a"},          {"a\\", "b", "a/b"},        {"data", "sub/f.dat", "data/sub/f.dat"},
  };
  for (const PathCase &c : cases) EXPECT_STREQ(qov_catpath(c.in, c.second), c.want) << c.in << " + " << c.second;
}

TEST(Path, BasenameNeverTakesTheLastCharacterAsSeparator)
{
  const PathCase cases[] = {
      {"a/b/", nullptr, "b/"}, {"x/", nullptr, "x/"}, {"/", nullptr, "/"},  {"a/b.pdb", nullptr, "b.pdb"},
      {"a\\b", nullptr, "b"},  {"plain", nullptr, "plain"}, {"", nullptr, ""},
  };
  for (const PathCase &c : cases) EXPECT_STREQ(qov_basename(c.in), c.want) << c.in;
  const char *text = "dir/name";
  EXPECT_EQ(qov_basename(text), text + 4);  // an address inside the given text
}

TEST(Path, ExtnameRunsFromTheLastDotOfTheWholePath)
{
  const PathCase cases[] = {
      {"run.log.gz", nullptr, ".gz"}, {"dir.d/file", nullptr, ".d/file"}, {"noext", nullptr, ""},
      {"a.PDB", nullptr, ".PDB"},     {".hidden", nullptr, ".hidden"},
  };
  for (const PathCase &c : cases) EXPECT_STREQ(qov_extname(c.in), c.want) << c.in;
}

TEST(Path, OverlongPathIsRefusedNotCut)
{
  std::string dir(250, 'd');
  testing::internal::CaptureStdout();
  EXPECT_STREQ(qov_catpath(dir.c_str(), "twelve_chars"), "");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("*Error* Path name longer than 256"), std::string::npos);
  std::string exact(256, 'e');
  EXPECT_EQ(std::string(qov_dirname(exact.c_str())), exact);  // 256 characters still fit
}

TEST(Path, FilesizeAndMakeDir)
{
  TempDir tmp;
  EXPECT_EQ(qov_filesize(tmp.file("five", "12345").c_str()), 5);
  EXPECT_EQ(qov_filesize((tmp.path() + "/missing").c_str()), -1);
  EXPECT_GT(qov_filesize(tmp.path().c_str()), 0);  // a directory gives its own size
  std::string made = tmp.path() + "/made";
  EXPECT_EQ(qov_make_dir(made.c_str(), 0755), 0);
  EXPECT_EQ(qov_make_dir(made.c_str(), 0755), -1);  // exists already
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Path, MakePathPrefersTheVariableThenQovRoot)
{
  setenv("QOV_ROOT", "/opt/qov", 1);
  setenv("QOV_TEST_DIR_VAR", "/my/pdb", 1);
  EXPECT_STREQ(qov_make_path("QOV_TEST_DIR_VAR", "/examples"), "/my/pdb");
  setenv("QOV_TEST_DIR_VAR", "", 1);
  EXPECT_STREQ(qov_make_path("QOV_TEST_DIR_VAR", "/examples"), "/opt/qov/examples");
  unsetenv("QOV_TEST_DIR_VAR");
  EXPECT_STREQ(qov_make_path("QOV_TEST_DIR_VAR", "/pipes"), "/opt/qov/pipes");
}

TEST(Path, FindfileSearchesTheDirectoriesInOrderSkippingEmptyFiles)
{
  TempDir tmp;
  std::string d1 = tmp.path() + "/d1", d2 = tmp.path() + "/d2", d3 = tmp.path() + "/d3";
  mkdir(d1.c_str(), 0755);
  mkdir(d2.c_str(), 0755);
  mkdir(d3.c_str(), 0755);
  tmp.file("d1/table.dat", "");  // empty: does not count in a search directory
  tmp.file("d2/table.dat", "row\n");
  tmp.file("d3/table.dat", "row\n");
  tmp.file("d3/only3.dat", "row\n");
  char here[512];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  tmp.file("local_empty.dat", "");  // in the working directory an empty file counts

  struct Case {
    const char *name;
    std::string want;
  } cases[] = {
      {"table.dat", d2 + "/table.dat"},
      {"only3.dat", d3 + "/only3.dat"},
      {"local_empty.dat", "local_empty.dat"},
      {"-", "-"},
      {"sub/x.dat", "sub/x.dat"},  // a directory part: unchanged, even though missing
      {"nowhere.dat", "nowhere.dat"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(std::string(qov_findfile(c.name, 4, d1.c_str(), "", d2.c_str(), d3.c_str())), c.want) << c.name;
  EXPECT_STREQ(qov_findfile("only3.dat", 2, nullptr, d3.c_str()), (d3 + "/only3.dat").c_str());
  EXPECT_STREQ(qov_findfile("table.dat", 0), "table.dat");
  ASSERT_EQ(chdir(here), 0);
}

// Reads every line of the text through a plain file.
std::vector<std::string> read_lines(const std::string &path, int size)
{
  std::vector<std::string> lines;
  qov_file *f = qov_fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr);
  if (!f) return lines;
  std::vector<char> buffer((size_t)size);
  int len;
  while ((len = qov_freadln(f, size, buffer.data())) >= 0) {
    EXPECT_EQ(len, (int)strlen(buffer.data()));
    lines.emplace_back(buffer.data());
  }
  EXPECT_EQ(qov_freadln(f, size, buffer.data()), -1);  // and stays at the end
  qov_fclose(f);
  return lines;
}

TEST(Path, FreadlnSkipsEmptyLinesAndDropsOverflow)
{
  TempDir tmp;
  struct Case {
    const char *text;
    int size;
    std::vector<std::string> want;
  } cases[] = {
      {"abc\n\n\ndef\n", 80, {"abc", "def"}},
      {"01234567890123456789\nnext\n", 10, {"012345678", "next"}},
      {"last line without newline", 80, {"last line without newline"}},
      {"\n\n\n", 80, {}},
      {"", 80, {}},
      {"x\ny\n", 1, {"", ""}},        // no room: each line still counts, empty
      // Windows and classic Mac line ends: a carriage return ends a line, with the line feed after
      // it or alone.
      {"crlf\r\nnext\r\n", 80, {"crlf", "next"}},
      {"mixed\r\nends\nlast\r", 80, {"mixed", "ends", "last"}},
      {"\r\n\r\nafter blank lines\r\n\r\n", 80, {"after blank lines"}},
      {"two\r\r\n", 80, {"two"}},
      {"in\rside\r\n\rfirst\n", 80, {"in", "side", "first"}},
      {"\r", 80, {}},
      {"\r\r\n", 80, {}},
      {"0123456789\r\n", 11, {"0123456789"}},  // the line end takes no room
      {"012345678\r\n", 10, {"012345678"}},
  };
  for (const Case &c : cases) {
    std::string path = tmp.file("lines.txt", c.text);
    EXPECT_EQ(read_lines(path, c.size), c.want) << c.text;
  }
}

// The line numbers and whole lengths the macro reader reports count lines as a text editor shows
// them, with either kind of line end: blank lines count, a line end is no part of a line's length.
TEST(Path, MeasuredLinesCountNumbersAndLengthsWithEitherLineEnd)
{
  TempDir tmp;
  struct Case {
    const char *text;
    int size;
    std::vector<std::string> lines;
    std::vector<int> numbers;
    std::vector<long> lengths;
  } cases[] = {
      {"one\n\ntwo words\n", 80, {"one", "two words"}, {1, 3}, {3, 9}},
      {"one\r\n\r\ntwo words\r\n", 80, {"one", "two words"}, {1, 3}, {3, 9}},
      {"\r\n  \r\nx\r", 80, {"  ", "x"}, {2, 3}, {2, 1}},
      {"0123456789abc\r\nz\r\n", 5, {"0123", "z"}, {1, 2}, {13, 1}},
      {"cr\rinside\r\n", 80, {"cr", "inside"}, {1, 2}, {2, 6}},
      {"a\r\rb\r\n\nc", 80, {"a", "b", "c"}, {1, 3, 5}, {1, 1, 1}},
  };
  for (const Case &c : cases) {
    qov_file *f = qov_fopen(tmp.file("lines.txt", c.text).c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<char> buffer((size_t)c.size);
    std::vector<std::string> lines;
    std::vector<int> numbers;
    std::vector<long> lengths;
    int number = 0;
    long length = -1;
    while (qov_freadln_measured(f, c.size, buffer.data(), &number, &length) >= 0) {
      lines.emplace_back(buffer.data());
      numbers.push_back(number);
      lengths.push_back(length);
    }
    qov_fclose(f);
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_EQ(numbers, c.numbers) << c.text;
    EXPECT_EQ(lengths, c.lengths) << c.text;
  }
}

// The byte-order mark of UTF-8 text is passed over at the start of a stream only, and again after a
// rewind; a stream with binary bytes at its start, no line end within the first line's limit, or a
// later line past the long-line limit ends there, says why, and stays ended until it is rewound.  A
// long line after the first is read, cut to the buffer.  NULs after the first line are left to the
// readers.
TEST(Path, FreadlnSkipsAByteOrderMarkAndRefusesWhatIsNotText)
{
  TempDir tmp;
  const std::string bom = "\xEF\xBB\xBF", nul(1, '\0');
  const std::string limit(QOV_TEXT_LINE_LIMIT, 'z');
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // whole lines, as far as 80 bytes keep them
    const char *reason;              // null: read to its end
  } cases[] = {
      {bom + "abc\r\n", {"abc"}, nullptr},
      {bom + bom + "x", {bom + "x"}, nullptr},
      {"\xEF\xBBx\n\xEF", {"\xEF\xBBx", "\xEF"}, nullptr},
      {"\xEF", {"\xEF"}, nullptr},
      {"a\n" + bom, {"a", bom}, nullptr},
      {"\t\v\fok\n", {"\t\v\fok"}, nullptr},
      {"abc\n" + nul + "x\n", {"abc", nul + "x"}, nullptr},
      {nul + "abc\n", {}, "not a text file: byte 0x00 near its start"},
      {"ok\nabc\x01\n", {"ok"}, "not a text file: byte 0x01 near its start"},
      {"ok\n\x7F", {"ok"}, "not a text file: byte 0x7F near its start"},
      {"x\n" + std::string(600, 'y') + "\x01\n", {"x", std::string(80, 'y')}, nullptr},
      {limit + "\nnext", {limit.substr(0, 80), "next"}, nullptr},
      {limit + "z\nnext\n", {}, "not a text file: no line end within 65536 bytes"},
      {"first\n" + limit + "z\nnext\n", {"first", limit.substr(0, 80), "next"}, nullptr},
      {"\n" + limit + "z\nnext\n", {limit.substr(0, 80), "next"}, nullptr},
      {"first\n" + std::string(QOV_TEXT_LONG_LINE_LIMIT, 'w') + "\nnext", {"first", std::string(80, 'w'), "next"},
       nullptr},
      {"first\n" + std::string(QOV_TEXT_LONG_LINE_LIMIT + 1, 'w') + "\nnext\n", {"first"},
       "not a text file: no line end within 16777216 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
    qov_file *f = qov_fopen(tmp.file("text.txt", c.text).c_str(), "r");
    ASSERT_NE(f, nullptr);
    for (int pass = 0; pass < 2; pass++) {
      std::vector<std::string> lines;
      char buffer[81];
      long length = 0;
      int kept;
      while ((kept = qov_freadln_measured(f, sizeof buffer, buffer, nullptr, &length)) >= 0)
        lines.emplace_back(buffer, (size_t)kept);
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(qov_freadln(f, sizeof buffer, buffer), -1);  // and stays at the end
      const char *why = qov_ferror(f);
      EXPECT_STREQ(why, c.reason);
      ASSERT_EQ(qov_rewind(f), 0);
      EXPECT_EQ(qov_ferror(f), nullptr);
    }
    qov_fclose(f);
  }
}

TEST(Path, FfindlnStartsWithTheLineInHand)
{
  TempDir tmp;
  std::string path = tmp.file("pdb.txt", "HEADER x\nREMARK 1\nATOM   1\nATOM   2\nEND\n");
  qov_file *f = qov_fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[81] = "ATOM   0 in hand";
  EXPECT_EQ(qov_ffindln(f, "ATOM", sizeof line, line), 1);
  EXPECT_STREQ(line, "ATOM   0 in hand");
  line[0] = '\0';
  EXPECT_EQ(qov_ffindln(f, "ATOM", sizeof line, line), 1);
  EXPECT_STREQ(line, "ATOM   1");
  EXPECT_EQ(qov_ffindln(f, "CONECT", sizeof line, line), -1);
  qov_fclose(f);
}

}  // namespace
