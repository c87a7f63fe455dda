/*
 * Finds the maker's settings file, reads it and checks its values before they reach the commands.
 * Each loader opens the file afresh through one shared reader, so no state is kept between calls.
 * Having no file is normal and leaves the caller's defaults standing, while the make and timeout
 * loaders fail with a message on a file that can't be read or a value out of range. The number and
 * colour parsers also serve the command line, which runMake applies after the file so that options
 * win.
 */
#include "maker/MakerSettings.h"

#include "book/IniFile.h"
#include "core/RawFile.h"

#include <QFile>

#include <charconv>
#include <cstdlib>
#include <functional>

namespace yb::maker {

namespace {
constexpr std::int64_t MaxSettingsBytes = 1 << 20;
}

// The first variable that is set and not empty decides, even if no file exists there. With none of
// them, the empty path is later taken as having no settings.
std::string makerSettingsPath()
{
    if (const char *file = std::getenv("YB_MAKER_SETTINGS"); file && *file)
        return file;
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/yearbook-viewer/yb.ini";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/yearbook-viewer/yb.ini";
    return std::string();
}

// The whole text must be one decimal number: "12x", " 12", "+12" and a number too large for long
// long are refused. On failure value keeps what it held.
bool parseBounded(const std::string &text, long long low, long long high, long long &value)
{
    long long v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || text.empty() || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Each pair of hex digits gives one byte, so "1e90ff" becomes 30, 144, 255. A bad later pair
// returns false with the earlier bytes already stored, so use out only on success.
bool parseColour(const std::string &text, unsigned char out[3])
{
    std::string hex = text.starts_with('#') ? text.substr(1) : text;
    if (hex.size() != 6)
        return false;
    for (int i = 0; i < 3; ++i) {
        unsigned v = 0;
        const char *begin = hex.data() + 2 * i;
        const auto [ptr, ec] = std::from_chars(begin, begin + 2, v, 16);
        if (ec != std::errc() || ptr != begin + 2)
            return false;
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// The settings are parsed from the file's bytes, read only when it is a regular file of bounded size
// and never through a link: a FIFO or a huge file named there never blocks or swells the tool.
static bool readSettings(const std::string &path, IniFile &ini, std::string &problem)
{
    // False with problem left empty means there are no settings; false with a text means the file
    // was refused.
    if (path.empty())
        return false;
    QString why;
    switch (ini.read(QString::fromStdString(path), &why, MaxSettingsBytes)) {
    case IniFile::Opened::Read: return true;
    case IniFile::Opened::Missing: return false;
    case IniFile::Opened::Refused: break;
    }
    problem = "can't read the settings file " + path + ": " + why.toStdString();
    return false;
}

bool loadMakeSettings(const std::string &path, MakeSettings &s, std::string &problem)
{
    IniFile ini;
    // This tells a missing file (success) from a refused one, so problem must come in empty.
    if (!readSettings(path, ini, problem))
        return problem.empty();
    struct Number
    {
        const char *key;
        long long low, high;
        std::function<void(long long)> set;
    };
    const Number numbers[] = {
        {"make/dpi", 30, 1200, [&](long long v) { s.dpi = int(v); }},
        {"make/maxSide", 256, 30000, [&](long long v) { s.maxSide = int(v); }},
        {"make/maxMegapixels", 1, 2000, [&](long long v) { s.maxPixels = v * 1'000'000; }},
        {"make/quality", 1, 100, [&](long long v) { s.quality = int(v); }},
        {"make/threads", 0, 256, [&](long long v) { s.threads = int(v); }}, // 0: one per core
    };
    // Values are stored as they pass, so a later bad one leaves s partly changed.
    for (const Number &n : numbers) {
        if (!ini.contains(QLatin1String(n.key)))
            continue;
        long long v = 0;
        const std::string text = ini.value(QLatin1String(n.key)).toStdString();
        if (!parseBounded(text, n.low, n.high, v)) {
            // Position 4 is the slash: "make/dpi" is shown as "[make] dpi".
            problem = path + ": [" + std::string(n.key).replace(4, 1, "] ") + " must be a number from " +
                      std::to_string(n.low) + " to " + std::to_string(n.high) + ", not \"" + text + "\"";
            return false;
        }
        n.set(v);
    }
    if (ini.contains(QStringLiteral("make/background"))) {
        const std::string text = ini.value(QStringLiteral("make/background")).toStdString();
        if (!parseColour(text, s.background)) {
            problem = path + ": [make] background must be a colour as RRGGBB, not \"" + text + "\"";
            return false;
        }
    }
    return true;
}

std::string publishPasswordFile(const std::string &path)
{
    std::string problem;
    IniFile ini;
    if (!readSettings(path, ini, problem))
        return std::string();
    return ini.value(QStringLiteral("publish/passwordFile")).toStdString();
}

// Without a file or the key, seconds keeps the caller's default and the call succeeds.
bool publishCatalogueTimeout(const std::string &path, long long low, long long high, long long &seconds,
                             std::string &problem)
{
    IniFile ini;
    if (!readSettings(path, ini, problem))
        return problem.empty();
    const QString key = QStringLiteral("publish/catalogueTimeoutSeconds");
    if (!ini.contains(key))
        return true;
    const std::string text = ini.value(key).toStdString();
    if (!parseBounded(text, low, high, seconds)) {
        problem = path + ": [publish] catalogueTimeoutSeconds must be a number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not \"" + text + "\"";
        return false;
    }
    return true;
}

// A refused file gives an empty string just as a missing one does; the reason is not passed on.
std::string publishSite(const std::string &path)
{
    std::string problem;
    IniFile ini;
    if (!readSettings(path, ini, problem))
        return std::string();
    return ini.value(QStringLiteral("publish/site")).toStdString();
}

} // namespace yb::maker
