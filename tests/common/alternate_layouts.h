// Test helper: a real structure with alternate atom locations and the same records in the other
// common layout.  7DDO (from the Biopython test files) lists the locations of residue A 228 atom by
// atom (CA A, CA B, CB A, CB B, ...); alternates_in_blocks puts each such residue's A atoms first
// and its B atoms after them, as many other files do.  And a structure given alternate locations of
// some of its atoms, where it has none.
#ifndef QOV_TESTS_COMMON_ALTERNATE_LAYOUTS_H
#define QOV_TESTS_COMMON_ALTERNATE_LAYOUTS_H

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline const std::string alternates_7ddo = "/usr/share/doc/python-biopython-doc/Tests/PDB/7DDO.pdb.gz";

inline bool alternates_file_present() { return access(alternates_7ddo.c_str(), R_OK) == 0; }

// The text of a gzip file, through the gzip program; "" when it cannot be read.
inline std::string gunzipped_text(const std::string &path)
{
  std::string text;
  FILE *p = popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (!p) return text;
  char buffer[8192];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  return pclose(p) == 0 ? text : "";
}

// The same records with each residue that has alternate locations regrouped: its records with a
// blank or the first location in file order, then those of each later location, location by
// location.  Residues are runs of atom records with the same columns 22-27.
inline std::string alternates_in_blocks(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto residue_key = [](const std::string &l) -> std::string {
    bool atom = l.compare(0, 6, "ATOM  ") == 0 || l.compare(0, 6, "HETATM") == 0;
    return atom && l.size() > 27 ? l.substr(21, 6) : "";
  };
  std::string out;
  for (size_t i = 0; i < lines.size();) {
    const std::string key = residue_key(lines[i]);
    size_t end = i + 1;
    while (!key.empty() && end < lines.size() && residue_key(lines[end]) == key) end++;
    std::string locations;  // in the order first met
    for (size_t k = i; k < end && !key.empty(); k++)
      if (lines[k][16] != ' ' && locations.find(lines[k][16]) == std::string::npos) locations += lines[k][16];
    for (size_t k = i; k < end; k++)
      if (key.empty() || lines[k][16] == ' ' || (!locations.empty() && lines[k][16] == locations[0]))
        out += lines[k] + "\n";
    for (size_t at = 1; at < locations.size(); at++)
      for (size_t k = i; k < end; k++)
        if (lines[k][16] == locations[at]) out += lines[k] + "\n";
    i = end;
  }
  return out;
}

// The records with the CA atom of every fourth residue (by number) given at two locations, A where
// the text has it and B 0.8 A along x, one after the other as many files list them; `occupancy` (six
// columns, as "  0.50"), when given, written into both.  The number of atoms so given in `doubled`.
inline std::string ca_at_two_locations(const std::string &text, const char *occupancy = nullptr,
                                       int *doubled = nullptr)
{
  std::string out;
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM", 0) != 0 || line.substr(12, 4) != " CA " || std::stoi(line.substr(22, 4)) % 4 != 0) {
      out += line + "\n";
      continue;
    }
    std::string a = line, b = line;
    a[16] = 'A';
    b[16] = 'B';
    if (occupancy) {
      a.replace(54, 6, occupancy);
      b.replace(54, 6, occupancy);
    }
    char x[16];
    std::snprintf(x, sizeof x, "%8.3f", std::stod(line.substr(30, 8)) + 0.8);
    b.replace(30, 8, x);
    out += a + "\n" + b + "\n";
    n++;
  }
  if (doubled) *doubled = n;
  return out;
}

#endif
