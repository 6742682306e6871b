// Values that index a table (colour numbers, colourings, modes, ramps, slots, symmetry choices) or
// set an expansion order: every such keyword is given the edges of its range and the values past
// them. A value in range is taken; any other is refused with a warning that names it, learns no
// line and leaves every record as it was. The taken edges are drawn by a batch run of the program.
// Every numeric keyword whose manual row gives a range does, one value past each end, what the row
// says: refused, clamped, mapped or taken. Values the rows say are kept but drawn as another are drawn
// so, and the surface kinds of the mesh_type row make what the row names.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"
#include "tests/render/picture_files.h"

namespace {

// Every record a command can change, byte for byte.
struct records {
    qov_global_state g;
    qov_dock_params d, s;
    qov_cluster_params c;
    qov_macro_params m;
    qov_harmonic_params y;
    std::vector<unsigned char> slots;
};

records snapshot()
{
    records r;
    std::memcpy(&r.g, &gs, sizeof gs);
    std::memcpy(&r.d, &ds, sizeof ds);
    std::memcpy(&r.s, &ss, sizeof ss);
    std::memcpy(&r.c, &cs, sizeof cs);
    std::memcpy(&r.m, &ms, sizeof ms);
    std::memcpy(&r.y, &ys, sizeof ys);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(molecule);
    r.slots.assign(p, p + sizeof(qov_molecule) * MOL_SLOTS);
    return r;
}

bool same(const records &a, const records &b)
{
    return std::memcmp(&a.g, &b.g, sizeof a.g) == 0 && std::memcmp(&a.d, &b.d, sizeof a.d) == 0 &&
           std::memcmp(&a.s, &b.s, sizeof a.s) == 0 && std::memcmp(&a.c, &b.c, sizeof a.c) == 0 &&
           std::memcmp(&a.m, &b.m, sizeof a.m) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 &&
           a.slots == b.slots;
}

// A keyword, the range its value is taken in, and the values below the range it also takes
// (the colourings of some colour commands); `order` marks the keywords whose value is followed by a
// second number (here 0), which are also given 1000.
struct ranged {
    const char *keyword;
    int low, high;
    std::vector<int> also;
    bool order;
};

std::vector<ranged> ranged_keywords()
{
    const int last = qov_rgb_dim() - 1;
    std::vector<ranged> t = {
        {"background_colour", 0, last, {}, false},
        {"foreground_colour", 0, last, {}, false},
        {"molecule_colour_id", 0, last, {-1, -2, -3, -5, -6}, false},
        {"solvent_colour_id", 0, last, {}, false},
        {"dot_colour_id", -1, last, {}, false},
        {"poly_colour_id", 0, last, {}, false},
        {"solid_peptide_colour", -1, last, {}, false},
        {"solid_aromatic_colour", -2, last, {}, false},
        {"mesh_ramp_mincol", 0, last, {}, false},
        {"mesh_ramp_midcol", 0, last, {}, false},
        {"mesh_ramp_maxcol", 0, last, {}, false},
        {"mesh_colour", 0, 7, {}, false},
        {"mesh_ramp_type", 0, 4, {}, false},
        {"mesh_type", 0, 5, {}, false},
        {"pointer_mode", 1, 6, {}, false},
        {"movie_type", 0, 2, {}, false},
        {"centre_molecule", -2, 1, {}, false},
        {"symmetry_element", 0, 2, {}, false},
        {"matching_search_mode", 0, 4, {}, false},
        {"harmonic_order", 0, 32, {}, true},
        {"solid_order", 1, 32, {}, true},
        {"harmonic_angle", 1, 3, {}, true},  // which Euler angle; 0 degrees
    };
    for (const char *cartoon :
         {"cartoon_helix_colour_id", "cartoon_sheet_colour_id", "cartoon_turn_colour_id", "cartoon_310_colour_id",
          "cartoon_loop_colour_id", "cartoon_helix_edge_colour_id", "cartoon_sheet_edge_colour_id",
          "cartoon_turn_edge_colour_id", "cartoon_310_edge_colour_id"})
        t.push_back({cartoon, 0, last, {}, false});
    return t;
}

class ValueRanges : public slots_test {};

TEST_F(ValueRanges, EveryTableValueOutsideItsRangeIsRefusedAndChangesNothing)
{
    int lessons = 0;
    for (const ranged &k : ranged_keywords()) {
        std::vector<int> values = {0, -1, k.low, k.high, k.low - 1, k.high + 1, 2147483647, -2147483647};
        if (k.order) values.push_back(1000);
        // Below the range, every value between the colourings it also takes (-4 among -6..-1).
        if (!k.also.empty())
            for (int v = *std::min_element(k.also.begin(), k.also.end()) - 1; v < k.low; v++) values.push_back(v);
        for (int v : values) {
            const bool taken = (v >= k.low && v <= k.high) || std::find(k.also.begin(), k.also.end(), v) != k.also.end();
            const std::string word = std::to_string(v);
            SCOPED_TRACE(std::string(k.keyword) + " " + word);
            const records before = snapshot();
            std::string said;
            const std::string learned = learned_lines(
                dir, lessons, [&] { qov_run_cmd(k.keyword, word.c_str(), "0", nullptr, nullptr, nullptr); }, &said);
            if (taken) {
                EXPECT_EQ(said.find("command ignored"), std::string::npos) << said;
                EXPECT_EQ(learned.rfind(std::string(k.keyword) + " " + word, 0), 0u) << learned;
                continue;
            }
            EXPECT_NE(said.find("*Warning* "), std::string::npos) << said;
            EXPECT_NE(said.find(" " + word + " "), std::string::npos) << said;  // the value is named
            EXPECT_NE(said.find("command ignored"), std::string::npos) << said;
            EXPECT_EQ(learned, "");
            EXPECT_TRUE(same(before, snapshot())) << "a refused value changed the records";
        }
    }
}

TEST_F(ValueRanges, HarmonicDegreeStaysWithinTheOrder)
{
    struct Case {
        int order, degree;
        bool taken;
    } cases[] = {{12, 12, true}, {12, -12, true}, {0, 0, true}, {12, 13, false}, {12, -13, false},
                 {3, 1000, false}, {-5, -5, false}, {1000, 1000, false}};
    int lessons = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.order) + " " + std::to_string(c.degree));
        const records before = snapshot();
        std::string said;
        learned_lines(dir, lessons, [&] { qov_update_state(HARMONIC_ORDER, c.order, c.degree); }, &said);
        if (c.taken) {
            EXPECT_EQ(ys.order, c.order);
            EXPECT_EQ(ys.second_index, c.degree);
            EXPECT_EQ(ds.envelope_order, c.order);
        } else {
            EXPECT_NE(said.find("HARMONIC_ORDER: "), std::string::npos) << said;
            EXPECT_TRUE(same(before, snapshot()));
        }
    }
}

// Decimal settings whose rows give no range in the manual but are refused outside one: the value
// is named, nothing is learned and no record changes; the ends are taken.
TEST_F(ValueRanges, DecimalSettingsOutsideTheirRangeAreRefused)
{
    struct Case {
        const char *keyword, *word;
        bool taken;
    } cases[] = {{"macro_sphere_radius", "0", false},   {"macro_sphere_radius", "-5", false},
                 {"macro_sphere_radius", "0.5", false}, {"macro_sphere_radius", "100.5", false},
                 {"macro_sphere_radius", "1000", false}, {"macro_sphere_radius", "1", true},
                 {"macro_sphere_radius", "100", true},  {"macro_sphere_radius", "12.5", true}};
    int lessons = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + c.word);
        const records before = snapshot();
        std::string said;
        const std::string learned =
            learned_lines(dir, lessons, [&] { qov_run_cmd(c.keyword, c.word, nullptr, nullptr, nullptr, nullptr); }, &said);
        if (c.taken) {
            EXPECT_EQ(ms.sphere_radius, std::stod(c.word));
            EXPECT_EQ(said.find("*Warning*"), std::string::npos) << said;
            continue;
        }
        EXPECT_NE(said.find(std::string("*Warning* MACRO_SPHERE_RADIUS: ") + c.word + " is outside 1..100"),
                  std::string::npos)
            << said;
        EXPECT_EQ(learned, "");
        EXPECT_TRUE(same(before, snapshot())) << "a refused value changed the records";
    }
}

// The edges that are taken are drawn: a batch run on a real protein shows every colour, colouring,
// mode and order at the ends of its range and writes a picture of each, without an error; the last
// colour of the table fills the background.
TEST(ValueRangesDrawn, TheEdgesOfEveryRangeAreDrawn)
{
    const std::string pdb = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (!file_exists(pdb)) GTEST_SKIP() << pdb << " missing";
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/cache").c_str(), 0755);
    qov_rgb_open("");
    const int last = qov_rgb_dim() - 1;
    std::string macro =
        "resize_window 240 180\nopen_receptor " + pdb + "\nsolid_style 1\ndisplay_cartoon 1\nmesh_display 1\n";
    int pictures = 0;
    for (const ranged &k : ranged_keywords()) {
        if (std::string(k.keyword) == "pointer_mode") continue;  // the pointer draws nothing in batch
        for (int v : {k.low, k.high}) {
            macro += std::string(k.keyword) + " " + std::to_string(v) + (k.order ? " 0" : "") + "\n";
            if (std::string(k.keyword) != "background_colour")
                macro += "print_png p" + std::to_string(pictures++) + ".png\n";
        }
    }
    macro += "background_colour " + std::to_string(last) + "\nprint_png last.png\n";
    write_text(dir + "/edges.mac", macro);
    // The secondary structure of the cartoon edges comes from the stride program built beside qov.
    const std::string bin = QOV_TEST_BIN;
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "edges.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                                "QOV_LOG=qov.log", "QOV_STRIDE=" + bin.substr(0, bin.rfind('/')) + "/stride"},
                               dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("command ignored"), std::string::npos) << r.out;
    for (int k = 0; k < pictures; k++) EXPECT_TRUE(file_exists(dir + "/p" + std::to_string(k) + ".png")) << k;
    const decoded p = read_png(dir + "/last.png");
    ASSERT_GT(p.width, 0);
    unsigned char rgb[3];
    qov_rgb_n2b(last, rgb);
    for (int c = 0; c < 3; c++) EXPECT_EQ(p.at(0, 0)[c], rgb[c]) << c;
}

// Values kept but drawn as others, as the manual's rows say: dot_style 0 draws dots while dot_skin is
// 0.05 or less and vectors above it, any style but 0 and 3 draws no dots; a cartoon_resolution outside
// 0..3 draws as 0. Each picture is compared, pixel for pixel, with the one its row says it equals.
TEST(ValueRangesDrawn, ValuesKeptButDrawnAsOthersDrawAsTheirRowsSay)
{
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string ligand = std::string(QOV_TEST_ROOT) + "/examples/1AY7_ligand_unbound.pdb";
    const std::string bin = QOV_TEST_BIN;
    // Each picture after the settings of its line; the dots alone, then the cartoon alone.
    const std::string pictures = R"(display_score 0
molecule_display 0
print_png bare.png
dot_display 1
print_png style3.png
dot_style 0
print_png style0.png
dot_skin 0.05
print_png style0_skin005.png
dot_style 3
print_png style3_skin005.png
dot_style 0
dot_skin 0.5
print_png style0_skin05.png
dot_style 3
print_png style3_skin05.png
dot_skin 0
dot_style 1
print_png style1.png
dot_style 2
print_png style2.png
dot_style 7
print_png style7.png
dot_style -1
print_png style-1.png
dot_display 0
display_cartoon 1
cartoon_resolution 0
print_png res0.png
cartoon_resolution 1
print_png res1.png
cartoon_resolution 9
print_png res9.png
cartoon_resolution -9
print_png res-9.png
exit
)";
    write_text(dir + "/drawn.mac", "resize_window 200 150\nopen_receptor " + ligand + "\n" + pictures);
    run_result r = run_program({bin, "-noexec", "-nomessages", "-e", "drawn.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir,
                                "QOV_STRIDE=" + bin.substr(0, bin.rfind('/')) + "/stride"},
                               dir);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto pixels = [&](const std::string &name) { return read_png(dir + "/" + name + ".png").rows; };
    struct Case {
        const char *picture, *same_as;
        bool same;
    } cases[] = {
        {"style3", "bare", false},               // dots drawn
        {"style0", "style3", true},              // vectors without a skin are dots
        {"style0_skin005", "style3_skin005", true},  // 0.05 is not above 0.05
        {"style0_skin05", "style3_skin05", false},  // vectors above it
        {"style1", "bare", true},                // other styles draw no dots
        {"style2", "bare", true},
        {"style7", "bare", true},
        {"style-1", "bare", true},
        {"res1", "res0", false},
        {"res9", "res0", true},                  // outside 0..3: drawn as 0
        {"res-9", "res0", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.picture) + (c.same ? " == " : " != ") + c.same_as);
        const std::vector<unsigned char> a = pixels(c.picture), b = pixels(c.same_as);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(a == b, c.same);
    }
}

// The kinds of the mesh_type row make the surface each names: the row is read, and each kind's
// picture run logs the work of its function (the skin density alone, its Laplacian, the charge density).
TEST(ValueRangesDrawn, TheSurfaceKindsOfTheMeshTypeRowMakeWhatTheyName)
{
    std::ifstream in(std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html");
    std::stringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    const size_t row = html.find("<tr id=\"kw-mesh_type\"");
    ASSERT_NE(row, std::string::npos);
    const std::string text = html.substr(row, html.find("</tr>", row) - row);
    std::map<std::string, int> kinds;  // name -> number, from "0 Gaussian (default), 1 sigma, ..."
    static const std::regex kind("(?:<td>|, )([0-5]) ([A-Za-z0-9-]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), kind), end; it != end; ++it)
        kinds[(*it)[2]] = std::stoi((*it)[1]);
    ASSERT_EQ(kinds.size(), 6u) << text;
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string ligand = std::string(QOV_TEST_ROOT) + "/examples/1AY7_ligand_unbound.pdb";
    struct Case {
        const char *name;
        const char *logs;       // what making it logs
        const char *not_logs;   // and what it does not
    } cases[] = {
        {"Gaussian", "Contouring surface for molecule", "Calculating skin coefficients"},
        {"sigma", "Calculating skin coefficients", "Laplacian"},
        {"tau", "Calculating skin coefficients", "Laplacian"},
        {"del2-sigma", "Laplacian to N = ", "Charge density"},
        {"del2-tau", "Laplacian to N = ", "Charge density"},
        {"rho", "Charge density for molecule", "Calculating skin coefficients"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kinds.count(c.name), 1u) << text;
        write_text(dir + "/kind.mac", "resize_window 120 90\nopen_receptor " + ligand + "\nmesh_display 1\nmesh_type " +
                                          std::to_string(kinds[c.name]) + "\nprint_png kind.png\nexit\n");
        run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "kind.mac"},
                                   {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir}, dir);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.logs), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.not_logs), std::string::npos) << r.out;
    }
}

// A function surface is expanded to the solid order, as that row says, and its envelope follows the
// harmonic order, as the harmonic envelopes do.
TEST(ValueRangesDrawn, FunctionSurfacesTakeTheSolidOrderAndTheHarmonicEnvelopeOrder)
{
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string ligand = std::string(QOV_TEST_ROOT) + "/examples/1AY7_ligand_unbound.pdb";
    write_text(dir + "/orders.mac", "resize_window 120 90\nopen_receptor " + ligand +
                                        "\nsolid_order 6\nharmonic_order 4 0\nmesh_display 1\nmesh_type 1\n"
                                        "print_png k.png\nexit\n");
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "orders.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Calculating skin coefficients to N = 6...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Calculating surface envelope to L = 4...\n"), std::string::npos) << r.out;
}

// ---- The manual's ranges ---------------------------------------------------------------------------

// What the manual's reference row of a numeric keyword says of a value past each end of its range: a
// row carries data-range="low..high", data-below and data-above, each one of "refused" (a warning,
// nothing changed), "error" (an error, nothing changed), "clamped" (used as the end it passed),
// "mapped:v" (used as v) or "taken" (used as given).
struct manual_range {
    std::string keyword, low, high, below, above;
};

std::string manual_text()
{
    std::ifstream in(std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<manual_range> manual_ranges()
{
    const std::string html = manual_text();
    static const std::regex row("<tr id=\"kw-([a-z0-9_]+)\" data-range=\"([-0-9.e]+)\\.\\.([-0-9.e]+)\" "
                                "data-below=\"([a-z]+(?::[-0-9.]+)?)\" data-above=\"([a-z]+(?::[-0-9.]+)?)\">");
    std::vector<manual_range> rows;
    for (std::sregex_iterator it(html.begin(), html.end(), row), end; it != end; ++it)
        rows.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5]});
    return rows;
}

// One value past an end: one unit below the low end or above the high end.
std::string past(const std::string &end, int direction)
{
    std::ostringstream o;
    o << std::setprecision(12) << std::stod(end) + direction;
    return o.str();
}

// A refusal: a message of the kind given that names the keyword, the setting it changes (with
// blanks or underscores) or the value.
bool says_refusal(std::string said, const std::string &prefix, const std::string &keyword, const std::string &value)
{
    if (said.find(prefix) == std::string::npos) return false;
    for (char &c : said) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string setting = keyword;
    for (int k = 0; k < qov_n_keywords; k++)
        if (strcasecmp(keyword.c_str(), qov_keyword_table[k].keyword) == 0 && qov_state_name(qov_keyword_table[k].code))
            setting = qov_state_name(qov_keyword_table[k].code);
    for (char &c : setting) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string spaced = setting;
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, " %.2f ", std::stod(value));
    for (const std::string &name : {keyword, setting, spaced, " " + value + " ", std::string(fixed)})
        if (said.find(name) != std::string::npos) return true;
    return false;
}

// What a value did, as the manual's classes name it: "changed" when the records differ from the
// end's (a warning may come with it: a scope that selects no molecule); else "refused" or "error"
// when the log says so with a message that names the setting or the value; "passed on" when it
// does not but the line learned holds the value as given (a setting kept outside the records, by
// the window or the heap); "clamped" otherwise. Messages that name neither (a surface the value
// cannot make) are not refusals.
std::string observed(const std::string &said, bool as_at_end, const std::string &learned, const std::string &value,
                     const std::string &keyword)
{
    if (!as_at_end) return "changed";
    if (says_refusal(said, "*Error* ", keyword, value)) return "error";
    if (says_refusal(said, "*Warning* ", keyword, value)) return "refused";
    std::istringstream line(learned);
    std::string word;
    double v = 0;
    if (line >> word >> v && v == std::stod(value)) return "passed on";
    return "clamped";
}

// Every numeric keyword is given one value past each end of the range its manual row gives, and does
// what the row says: a refusal leaves every record as it was and says so in the log with a warning or
// an error that names the keyword; a clamped or mapped value leaves the records as the end or the
// value named would, from any setting (a clamped one may say so); a value taken as given leaves them
// otherwise than the end would, or is passed on as given.
TEST_F(ValueRanges, EveryValuePastTheEndsOfAManualRangeDoesWhatItsRowSays)
{
    const std::vector<manual_range> rows = manual_ranges();
    EXPECT_GE(rows.size(), 100u) << "rows with a range in the manual";
    // A row whose accepted values open with a range of numbers or a flag carries the classes; only
    // surface_density does not: below its range it steps down from the current order, as its row says.
    const std::string html = manual_text();
    static const std::regex plain("<tr id=\"kw-([a-z0-9_]+)\"><td>[^\n]*?</td><td>[^\n]*?</td><td>"
                                  "(-?[0-9.]+\\.\\.-?[0-9]|0 or 1|0 \\(default\\) or 1|1 \\(default\\) or 0)");
    std::vector<std::string> without;
    for (std::sregex_iterator it(html.begin(), html.end(), plain), end; it != end; ++it) without.push_back((*it)[1]);
    EXPECT_EQ(without, std::vector<std::string>{"surface_density"});
    int lessons = 0;
    for (const manual_range &r : rows) {
        reset_slots();
        for (int direction : {-1, 1}) {
            const std::string end = direction < 0 ? r.low : r.high;
            const std::string other = direction < 0 ? r.high : r.low;
            const std::string value = past(end, direction);
            const std::string what = direction < 0 ? r.below : r.above;
            SCOPED_TRACE(r.keyword + " " + value + ": the manual says " + what);
            message_capture quiet;
            qov_run_cmd(r.keyword.c_str(), other.c_str(), "0", nullptr, nullptr, nullptr);
            qov_run_cmd(r.keyword.c_str(), end.c_str(), "0", nullptr, nullptr, nullptr);
            const records at_end = snapshot();
            std::string said;
            const auto send = [&] { qov_run_cmd(r.keyword.c_str(), value.c_str(), "0", nullptr, nullptr, nullptr); };
            const std::string learned = learned_lines(dir, lessons, send, &said);
            const records after = snapshot();
            std::string seen = observed(said, same(at_end, after), learned, value, r.keyword);
            if (what == "taken") {
                EXPECT_TRUE(seen == "changed" || seen == "passed on") << seen;
                continue;
            }
            if (what != "clamped" && what.compare(0, 7, "mapped:") != 0) {
                EXPECT_EQ(seen, what);
                continue;
            }
            // Learned as given, or said with a warning, and used as the end: the records from another
            // setting, below, tell a clamped value from a refused one.
            if (seen == "passed on" || seen == "refused") seen = "clamped";
            // Clamped or mapped: from another setting the value leaves the records as the end or the
            // value named does.
            const std::string target = what == "clamped" ? end : what.substr(7);
            EXPECT_EQ(seen, target == end ? "clamped" : "changed");
            const std::string from = other == target ? end : other;
            message_capture quiet_again;
            for (const std::string &w : {from, value})
                qov_run_cmd(r.keyword.c_str(), w.c_str(), "0", nullptr, nullptr, nullptr);
            const records by_value = snapshot();
            for (const std::string &w : {from, target})
                qov_run_cmd(r.keyword.c_str(), w.c_str(), "0", nullptr, nullptr, nullptr);
            EXPECT_TRUE(same(snapshot(), by_value)) << "the records differ from those of " << target;
        }
    }
}

}  // namespace
