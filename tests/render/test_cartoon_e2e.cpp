// Cartoons and slabs in pictures from batch runs of the real program, on real proteins: the three
// cartoon styles and spheres with aromatic and peptide slabs, each as PNG, JPEG, PostScript and
// EPS. The PNGs are decoded (libpng), the JPEGs by ImageMagick, the PostScript by Ghostscript.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

int shell(const std::string &command) { return std::system(command.c_str()); }

struct Protein {
    const char *name;
    std::vector<std::string> paths;  // the first readable one is used
};

void PrintTo(const Protein &p, std::ostream *os) { *os << p.name; }

const Protein proteins[] = {
    {"ubiquitin", {"/usr/share/freesasa/test-data/1ubq.pdb"}},
    {"enterotoxin", {"/usr/share/pymol/data/tut/1tii.pdb", "/usr/share/pymol/data/demo/1tii.pdb"}},
    {"subtilisin", {QOV_TEST_ROOT "/../shared/data/bm5/2SNI/2SNI_r_u.pdb"}},
};

const char *const pictures[] = {"edged", "solid", "tube", "spheres", "slabs"};

// Pixels whose strongest channel is lit and half as strong again as each of the other two.
int hue_pixels(const decoded &p, int channel)
{
    int n = 0;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const unsigned char *c = p.at(x, y);
            const int a = c[channel], b = c[(channel + 1) % 3], d = c[(channel + 2) % 3];
            n += a > 60 && 2 * a > 3 * b && 2 * a > 3 * d;
        }
    return n;
}

class CartoonPictures : public ::testing::TestWithParam<Protein> {};

TEST_P(CartoonPictures, StylesInAllFourFormats)
{
    std::string pdb;
    for (const std::string &p : GetParam().paths)
        if (access(p.c_str(), R_OK) == 0) {
            pdb = p;
            break;
        }
    if (pdb.empty()) GTEST_SKIP() << GetParam().name << " not installed (tried " << GetParam().paths.front() << ")";
    if (shell("command -v gs >/dev/null && command -v convert >/dev/null && command -v mkdssp >/dev/null") != 0)
        GTEST_SKIP() << "Ghostscript, ImageMagick or mkdssp missing";

    auto prints = [](const std::string &name) {
        return "print_png " + name + ".png\nprint_jpeg " + name + ".jpg\nprint_ps " + name + ".ps\nprint_eps " + name +
               ".eps\n";
    };
    const std::string macro = "open_receptor " + pdb + "\nmolecule_display 0\ndisplay_cartoon 1\n" + prints("edged") +
                              "cartoon_style 1\n" + prints("solid") + "cartoon_style 2\n" + prints("tube") +
                              "display_cartoon 0\nmodel_display 1\nsolid_style 1\n" + prints("spheres") +
                              "display_solid_aromatics 1\ndisplay_solid_peptides 1\n" + prints("slabs");
    temp_dir dir;
    write_file_text(dir / "m.mac", macro);
    const std::string bin = QOV_TEST_BIN;
    program_run r;
    r.args = {bin, "-noexec", "-e", "m.mac"};
    r.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_STRIDE", bin.substr(0, bin.rfind('/')) + "/stride"}};
    r.unset_env = {"QOV_LOG", "QOV_CACHE"};
    r.cwd = dir.path;
    r.stdout_path = dir / "out.txt";
    ASSERT_EQ(run_program(r), 0) << read_file_text(dir / "out.txt");

    std::vector<decoded> png;
    for (const char *name : pictures) {
        png.push_back(read_png(dir / (std::string(name) + ".png")));
        ASSERT_EQ(png.back().width, 732) << name;
        // The JPEG decodes to the same size; the PostScript and EPS render without error.
        EXPECT_EQ(shell("cd '" + dir.path + "' && convert " + name + ".jpg -depth 8 rgb:j.rgb"), 0) << name;
        EXPECT_EQ(read_file_text(dir / "j.rgb").size(), png.back().rows.size()) << name;
        for (const char *kind : {".ps", ".eps"}) {
            const std::string file = std::string(name) + kind;
            shell("cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 " +
                  (kind[1] == 'e' ? "-dEPSCrop " : "") + "-sOutputFile=gs.png " + file + " >gs.txt 2>&1");
            EXPECT_EQ(read_file_text(dir / "gs.txt").find("Error"), std::string::npos) << file;
            EXPECT_EQ(read_png(dir / "gs.png").width > 0, true) << file;
        }
        // Lit solids go into the EPS as a raster.
        EXPECT_NE(read_file_text(dir / (std::string(name) + ".eps")).find("colorimage"), std::string::npos) << name;
    }
    for (size_t i = 0; i < png.size(); i++)
        for (size_t j = i + 1; j < png.size(); j++) EXPECT_NE(png[i].rows, png[j].rows) << pictures[i] << " " << pictures[j];
    // Helices blue, strands green, loops red in the structure colours.
    for (int channel : {2, 1, 0}) EXPECT_GT(hue_pixels(png[0], channel), 50) << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(Proteins, CartoonPictures, ::testing::ValuesIn(proteins),
                         [](const testing::TestParamInfo<Protein> &info) { return std::string(info.param.name); });

}  // namespace
