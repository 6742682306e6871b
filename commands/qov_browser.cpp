// The help browser: keeps the seven browser names (three tried on this
// platform, four stored for other platforms) and starts a browser on the
// HTML manual without a shell, falling back on the desktop's own opener
// (xdg-open). The names are module state, set by macro commands and read by
// the launch.
#include "commands/qov_browser.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"

enum { BROWSER_NAME_MAX = 79, URL_MAX = 256 };

static char browsers[7][BROWSER_NAME_MAX + 1] = {
    "firefox",
    "mozilla",
    "netscape",
    "netscp",
    "iexplore",
    "/Applications/Firefox.app/Contents/MacOS/firefox",
    "/Applications/Safari.app/Contents/MacOS/Safari",
};

static int set_browser(int which, const char *name)
{
    if (strlen(name) > BROWSER_NAME_MAX) {
        qov_wrn("Browser name longer than %d characters ignored: %s\n", BROWSER_NAME_MAX, name);
        return 0;
    }
    strcpy(browsers[which], name);
    return 1;
}

int qov_set_browser0(const char *name) { return set_browser(0, name); }
int qov_set_browseru1(const char *name) { return set_browser(1, name); }
int qov_set_browseru2(const char *name) { return set_browser(2, name); }
int qov_set_browserw1(const char *name) { return set_browser(3, name); }
int qov_set_browserw2(const char *name) { return set_browser(4, name); }
int qov_set_browserd1(const char *name) { return set_browser(5, name); }
int qov_set_browserd2(const char *name) { return set_browser(6, name); }

const char *qov_browser_name(int which)
{
    if (which < 0 || which > 6) return nullptr;
    return browsers[which];
}

// The path part of the address, with every byte outside the unreserved set
// and "/" written as %XX, so a blank or '#' in QOV_ROOT stays in the path.
static std::string url_path(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("-._~/", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The manual's file name under the installation root.
static std::string manual_path(void)
{
    const char *root = getenv("QOV_ROOT");
    return std::string(root ? root : "") + "/doc/qov_manual.html";
}

const char *qov_manual_url(void)
{
    static char url[URL_MAX + 1];
    std::string text = "file://" + url_path(manual_path());
    if (text.size() > URL_MAX) {
        const char *root = getenv("QOV_ROOT");
        qov_err("QOV_ROOT is too long for the manual's address: %.60s...\n", root ? root : "");
        return nullptr;
    }
    strcpy(url, text.c_str());
    return url;
}

int qov_start_browser(void)
{
    const char *url = qov_manual_url();
    if (!url) return 0;
    qov_msg("Help file URL = %s\n", url);
    // The file name too, so that the manual can be opened by hand whatever happens to the browser.
    std::string path = manual_path();
    qov_msg("Help file name: %s\n", path.c_str());
    struct stat st;
    if (stat(path.c_str(), &st) != 0) qov_wrn("The manual is not installed: %s\n", path.c_str());
    const char *list[] = {browsers[0], browsers[1], browsers[2], "xdg-open", nullptr};
    int pid = qov_spawn_list(list, url, nullptr);
    if (pid <= 0) {
        qov_err("Failed to launch any browser: [%s], [%s], [%s], [%s]\n", list[0], list[1], list[2], list[3]);
        const char *env_path = getenv("PATH");
        qov_msg("Current PATH:   %s\n", env_path ? env_path : "");
        return 0;
    }
    return pid;
}
