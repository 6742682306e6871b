// The HTML manual (doc/qov_manual.html) against the program: every keyword of the macro table has
// exactly one reference entry (an element with id "kw-" and the keyword in lower case) and the
// manual names no keyword the table lacks; each row gives the words the program takes; the page is
// well-formed HTML that stands alone (no script, nothing fetched from elsewhere) and every link
// inside it reaches an element. A small strict reader checks the page, and is itself shown to catch
// each fault on broken pages; where xmllint is installed it parses the page too.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/qov_codes.h"

namespace {

std::string manual_path() { return std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html"; }

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string lower(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- A strict reader of the page -----------------------------------------------------------------

struct page {
    std::vector<std::string> faults;
    std::map<std::string, int> ids;        // id -> how many elements carry it
    std::vector<std::string> fragment_links;  // href="#x"
};

const std::set<std::string> void_elements = {"meta", "br", "hr", "img", "link", "input", "col", "wbr", "area", "base"};
const std::set<std::string> known_entities = {"amp",   "lt",    "gt",   "quot",  "mdash", "ndash", "hellip",
                                              "ldquo", "rdquo", "deg",  "times", "minus", "Aring", "ouml",
                                              "pi",    "uarr",  "darr", "larr",  "rarr",  "ge",    "le", "nbsp"};

// Reads the attributes of one start tag: name="value" pairs, double-quoted.
bool read_attributes(const std::string &text, std::map<std::string, std::string> *attrs, std::string *fault)
{
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) p++;
        if (p >= text.size()) break;
        size_t name_end = p;
        while (name_end < text.size() && (std::isalnum(static_cast<unsigned char>(text[name_end])) || text[name_end] == '-'))
            name_end++;
        if (name_end == p) {
            *fault = "bad attribute text: " + text.substr(p, 20);
            return false;
        }
        const std::string name = lower(text.substr(p, name_end - p));
        if (name_end + 1 >= text.size() || text[name_end] != '=' || text[name_end + 1] != '"') {
            *fault = "attribute without a quoted value: " + name;
            return false;
        }
        const size_t close = text.find('"', name_end + 2);
        if (close == std::string::npos) {
            *fault = "unclosed attribute value: " + name;
            return false;
        }
        if (attrs->count(name)) {
            *fault = "attribute given twice: " + name;
            return false;
        }
        (*attrs)[name] = text.substr(name_end + 2, close - name_end - 2);
        p = close + 1;
    }
    return true;
}

// Character references must name a known entity or a number and end in ';'.
void check_references(const std::string &text, size_t base, page *pg)
{
    for (size_t p = text.find('&'); p != std::string::npos; p = text.find('&', p + 1)) {
        const size_t semi = text.find(';', p);
        const std::string ref = semi == std::string::npos ? "" : text.substr(p + 1, semi - p - 1);
        bool ok = !ref.empty() && ref.size() < 10;
        if (ok && ref[0] == '#')
            ok = ref.size() > 1 && std::all_of(ref.begin() + 1, ref.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        else if (ok)
            ok = known_entities.count(ref) > 0;
        if (!ok) pg->faults.push_back("bad character reference at " + std::to_string(base + p));
    }
}

page read_page(const std::string &html)
{
    page pg;
    std::vector<std::string> open;
    size_t p = 0;
    if (html.compare(0, 15, "<!DOCTYPE html>") != 0) pg.faults.push_back("no <!DOCTYPE html> first");
    else p = 15;
    while (p < html.size()) {
        const size_t lt = html.find('<', p);
        const std::string text = html.substr(p, (lt == std::string::npos ? html.size() : lt) - p);
        if (text.find('>') != std::string::npos) pg.faults.push_back("stray '>' at " + std::to_string(p));
        const bool in_style = !open.empty() && open.back() == "style";
        if (!in_style) check_references(text, p, &pg);
        if (lt == std::string::npos) break;
        const size_t gt = html.find('>', lt);
        if (gt == std::string::npos) {
            pg.faults.push_back("unclosed tag at " + std::to_string(lt));
            break;
        }
        std::string tag = html.substr(lt + 1, gt - lt - 1);
        p = gt + 1;
        if (tag.compare(0, 3, "!--") == 0) {
            const size_t end = html.find("-->", lt);
            if (end == std::string::npos) pg.faults.push_back("unclosed comment");
            p = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        if (tag.find('<') != std::string::npos) {
            pg.faults.push_back("'<' inside a tag at " + std::to_string(lt));
            continue;
        }
        if (!tag.empty() && tag[0] == '/') {
            const std::string name = lower(tag.substr(1));
            if (open.empty() || open.back() != name) {
                pg.faults.push_back("</" + name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">") +
                                    " at " + std::to_string(lt));
                // Recover at the matching element, if any is open.
                auto it = std::find(open.rbegin(), open.rend(), name);
                if (it != open.rend()) open.erase(std::next(it).base(), open.end());
            } else {
                open.pop_back();
            }
            continue;
        }
        size_t name_end = 0;
        while (name_end < tag.size() && std::isalnum(static_cast<unsigned char>(tag[name_end]))) name_end++;
        const std::string name = lower(tag.substr(0, name_end));
        if (name.empty()) {
            pg.faults.push_back("bad tag at " + std::to_string(lt));
            continue;
        }
        std::map<std::string, std::string> attrs;
        std::string fault;
        if (!read_attributes(tag.substr(name_end), &attrs, &fault)) pg.faults.push_back("<" + name + ">: " + fault);
        if (name == "script" || name == "iframe" || name == "object" || name == "embed" || name == "link")
            pg.faults.push_back("<" + name + "> in a page that must stand alone");
        for (const char *key : {"src", "href"}) {
            auto a = attrs.find(key);
            if (a == attrs.end()) continue;
            const std::string &v = a->second;
            if (v.find("//") != std::string::npos || v.find(':') != std::string::npos)
                pg.faults.push_back("<" + name + "> fetches from elsewhere: " + v);
            else if (v.empty() || v[0] != '#')
                pg.faults.push_back("<" + name + "> refers to another file: " + v);
            else
                pg.fragment_links.push_back(v.substr(1));
        }
        for (const auto &a : attrs)
            if (a.first.compare(0, 2, "on") == 0) pg.faults.push_back("event handler " + a.first + " on <" + name + ">");
        if (attrs.count("id")) pg.ids[attrs["id"]]++;
        if (name == "style") {
            const size_t end = html.find("</style>", p);
            const std::string css = html.substr(p, end == std::string::npos ? std::string::npos : end - p);
            if (css.find("url(") != std::string::npos || css.find("@import") != std::string::npos)
                pg.faults.push_back("the style sheet fetches from elsewhere");
        }
        if (!void_elements.count(name)) open.push_back(name);
    }
    for (const std::string &name : open) pg.faults.push_back("<" + name + "> never closed");
    for (const auto &id : pg.ids)
        if (id.second > 1) pg.faults.push_back("id given " + std::to_string(id.second) + " times: " + id.first);
    for (const std::string &target : pg.fragment_links)
        if (!pg.ids.count(target)) pg.faults.push_back("link to a missing element: #" + target);
    return pg;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v) s += x + "\n";
    return s;
}

// ---- The manual ------------------------------------------------------------------------------------

TEST(Manual, IsWellFormedSelfContainedAndEveryLinkResolves)
{
    const std::string html = read_all(manual_path());
    ASSERT_FALSE(html.empty()) << manual_path();
    page pg = read_page(html);
    EXPECT_TRUE(pg.faults.empty()) << joined(pg.faults);
    EXPECT_GT(pg.fragment_links.size(), 100u);  // the contents and the cross references
}

// Each keyword has exactly one entry, and no entry names a keyword the table lacks: a keyword added
// or renamed without its entry fails here. The macro reader's own keyword, run_macro, which the
// table does not hold, has its entry too.
TEST(Manual, EveryKeywordOfTheTableHasExactlyOneReferenceEntry)
{
    page pg = read_page(read_all(manual_path()));
    std::set<std::string> keywords;
    for (int k = 0; k < qov_n_keywords; k++) keywords.insert(lower(qov_keyword_table[k].keyword));
    ASSERT_EQ(static_cast<int>(keywords.size()), qov_n_keywords);  // no keyword twice in the table
    EXPECT_FALSE(keywords.count("run_macro"));                     // read by the macro reader itself
    keywords.insert("run_macro");
    std::vector<std::string> missing, extra, repeated;
    for (const std::string &k : keywords) {
        auto it = pg.ids.find("kw-" + k);
        if (it == pg.ids.end())
            missing.push_back(k);
        else if (it->second > 1)
            repeated.push_back(k);
    }
    for (const auto &id : pg.ids)
        if (id.first.compare(0, 3, "kw-") == 0 && !keywords.count(id.first.substr(3))) extra.push_back(id.first.substr(3));
    EXPECT_TRUE(missing.empty()) << "keywords without an entry:\n" << joined(missing);
    EXPECT_TRUE(extra.empty()) << "entries for no keyword of the table:\n" << joined(extra);
    EXPECT_TRUE(repeated.empty()) << "keywords with more than one entry:\n" << joined(repeated);
}

// The cells of a keyword's reference row (the text inside each <td>), or none when it has no row.
std::vector<std::string> row_cells(const std::string &html, const std::string &keyword)
{
    std::vector<std::string> cells;
    const size_t start = html.find("<tr id=\"kw-" + keyword + "\"");
    if (start == std::string::npos) return cells;
    const size_t end = html.find("</tr>", start);
    for (size_t p = html.find("<td>", start); p < end; p = html.find("<td>", p)) {
        p += 4;
        const size_t close = html.find("</td>", p);
        cells.push_back(html.substr(p, close - p));
    }
    return cells;
}

// The program takes the words each row gives: a row that says "any words, or none" is a keyword
// that reads none and takes any, and an argument the table lets a line leave out has its default
// in the row; no other row says "any words".
TEST(Manual, EachRowGivesTheWordsTheProgramTakes)
{
    const std::string html = read_all(manual_path());
    int any = 0, optional = 0;
    for (int k = 0; k < qov_n_keywords; k++) {
        const qov_keyword &row = qov_keyword_table[k];
        const std::vector<std::string> cells = row_cells(html, lower(row.keyword));
        ASSERT_GE(cells.size(), 3u) << row.keyword;
        const bool says_any = cells[2].compare(0, 18, "any words, or none") == 0;
        EXPECT_EQ(says_any, row.any_words) << row.keyword << ": " << cells[2];
        any += row.any_words;
        // A row's "default N" is a setting's starting value; only a word the program lets a line
        // leave out is said to be one, with the value it then counts as.
        const bool says_optional = cells[2].find("may be left out (then 0)") != std::string::npos;
        EXPECT_EQ(says_optional, row.optional > 0) << row.keyword << ": " << cells[2];
        optional += row.optional > 0;
    }
    EXPECT_EQ(any, 7);
    EXPECT_EQ(optional, 1);  // the index of harmonic_order
}

// The reader finds each kind of fault in a page that has it, and none in a sound page.
TEST(Manual, TheReaderCatchesEachFault)
{
    const std::string head = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>";
    const std::string tail = "</body></html>\n";
    struct Case {
        const char *body;
        const char *fault;  // null: sound
    } cases[] = {
        {"<p id=\"a\">x &amp; y<br></p><a href=\"#a\">a</a>", nullptr},
        {"<p>open", "</body> closes <p>"},
        {"<p><b>x</p></b>", "</p> closes <b>"},
        {"<p id=\"a\">1</p><p id=\"a\">2</p>", "id given 2 times: a"},
        {"<a href=\"#nowhere\">x</a>", "link to a missing element: #nowhere"},
        {"<img src=\"http://example.org/x.png\">", "fetches from elsewhere"},
        {"<a href=\"other.html\">x</a>", "refers to another file"},
        {"<script>1</script>", "<script> in a page"},
        {"<p class=x>y</p>", "attribute without a quoted value"},
        {"<p>a &bogus; b</p>", "bad character reference"},
        {"<p onclick=\"f()\">y</p>", "event handler onclick"},
        {"<style>p { background: url(x.png); }</style>", "style sheet fetches"},
    };
    for (const Case &c : cases) {
        page pg = read_page(head + c.body + tail);
        if (!c.fault) {
            EXPECT_TRUE(pg.faults.empty()) << c.body << "\n" << joined(pg.faults);
        } else {
            EXPECT_NE(joined(pg.faults).find(c.fault), std::string::npos) << c.body << "\n" << joined(pg.faults);
        }
    }
}

// An independent parser, where installed: libxml2's HTML reader reports no error or warning.
TEST(Manual, XmllintReadsThePageWithoutComplaint)
{
    if (system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    const std::string command = "xmllint --html --noout '" + manual_path() + "' 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) said += buffer;
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said, "");
}

}  // namespace
