// Test helper: a batch run of the real program on a macro in a temporary folder, with its output,
// and the decoding of pictures by ImageMagick into RGB rows (top row first).
#ifndef QOV_TESTS_RENDER_BATCH_RUN_H
#define QOV_TESTS_RENDER_BATCH_RUN_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

struct batch_run {
  temp_dir dir;
  std::string out;
  int status = -1;

  void run(const std::string &macro, std::map<std::string, std::string> env = {})
  {
    write_file_text(dir / "m.mac", macro);
    program_run r;
    r.args = {QOV_TEST_BIN, "-noexec", "-e", "m.mac"};
    r.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}};
    for (auto &kv : env) r.set_env[kv.first] = kv.second;
    r.unset_env = {"QOV_LOG", "QOV_CACHE", "QOV_DATA"};
    r.cwd = dir.path;
    r.stdout_path = dir / "out.txt";
    status = run_program(r);
    out = read_file_text(dir / "out.txt");
  }
  std::string text(const std::string &name) const { return read_file_text(dir / name); }
};

inline bool have_convert(void) { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// Any picture ImageMagick reads, decoded through a PNG it writes into folder.
inline decoded decode_with_imagemagick(const std::string &picture, const std::string &folder)
{
  const std::string png = folder + "/decoded.png";
  const std::string command = "convert '" + picture + "' -depth 8 'PNG24:" + png + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return decoded();
  decoded d = read_png(png);
  std::remove(png.c_str());
  return d;
}

// Occurrences of a text in another.
inline int count_of_text(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

#endif
