/*
 * Builds a package from the pictures of one folder. The names are picked by mask and sorted, and
 * the order of the list handed to the writer becomes the page order. Writing takes two passes over
 * that list: the first collects each included picture's kind and size, so the header and table can
 * go out complete, and the second copies the picture data behind them. The bytes go to a part file
 * that takes the output's name only at the end, so an early exit after its creation has to remove
 * it.
 */
#include "package/PackageWriter.h"

#include "core/Messages.h"
#include "core/PartFile.h"
#include "core/RawFile.h"
#include "package/PackageFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace yb {

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the last '*' needs remembering, since a later star can absorb whatever an earlier one would
// have. For "ab.jpg" against "*.jpg", the star first takes nothing, then 'a' and 'b' fail against
// '.', so it grows to two characters and the rest matches.
bool wildcardMatch(std::string_view name, std::string_view pattern)
{
    // Iterative matcher with single-star backtracking: linear enough for file names.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern must match nothing: "a*" accepts "a",
    // "a?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string joinPath(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return (fs::path(folder) / name).string();
}

// One table entry as the first pass found it. The second pass reads this list rather than the
// names again, which keeps data and table in the same order.
struct Picture
{
    std::string name;
    std::uint8_t kind;
    std::int64_t size;
};

} // namespace

bool matchesMask(std::string_view name, std::string_view mask)
{
    while (!mask.empty()) {
        const size_t semi = mask.find(';');
        std::string_view pattern = mask.substr(0, semi);
        if (pattern == "*.*" || wildcardMatch(name, pattern))
            return true;
        if (semi == std::string_view::npos)
            break;
        // A trailing ';' leaves the mask empty here and ends the loop. An empty mask matches no
        // name.
        mask.remove_prefix(semi + 1);
    }
    return false;
}

// Letters are folded to lower case, so '_' (95) sorts before 'a' (97) and hence before 'A' too.
// When one name is the start of the other, the shorter comes first.
bool nameLess(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char ca = lowerAscii(a[i]), cb = lowerAscii(b[i]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // "Page.jpg" comes before "page.jpg", as 'P' is 80 and 'p' is 112. Without this the two would
    // count as equal, and std::sort could leave them in either order.
    return a < b; // names equal but for case: keep a fixed order
}

std::vector<std::string> listPictures(const std::string &folder, std::string_view mask)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that can't be read gives an empty list, and an error on the way ends the walk with
    // the names found so far; neither is reported.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type can't be read is skipped without ending the
        // walk.
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        std::string name = it->path().filename().string();
        if (matchesMask(name, mask))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), nameLess);
    return names;
}

std::vector<std::string> excludedNames(const std::vector<std::string> &names)
{
    std::vector<std::string> out;
    for (const std::string &n : names)
        if (!isIncludedName(n))
            out.push_back(n);
    return out;
}

// With excludedNames this splits the list: the count here plus the size of that result equals
// names.size().
std::int32_t countPictures(const std::vector<std::string> &names)
{
    return static_cast<std::int32_t>(
        std::count_if(names.begin(), names.end(), [](const std::string &n) { return isIncludedName(n); }));
}

WriteResult writePackage(const std::string &folder, const std::vector<std::string> &names,
                         const std::string &outputPath, const MessageSink &report, const WriteProgress &progress)
{
    WriteResult result;
    // Part files of this package that killed runs left behind.
    const fs::path target(outputPath);
    const std::string targetName = target.filename().string();
    removeDeadPartFiles(target.parent_path().string(), [&](std::string_view name) { return name == targetName; });
    std::string tempPath;
    RawFile out = createPartFile(outputPath, tempPath);
    if (!out.isOpen()) {
        say(report, msg::cantCreatePackage(outputPath, systemReason(errno)));
        result.status = WriteStatus::CantCreate;
        return result;
    }
    // Every failure or cancel from here on leaves through this. Callers report first, because
    // closing and removing the file may change the errno their message needs.
    auto abandon = [&](WriteStatus status) {
        out.close();
        std::remove(tempPath.c_str());
        notePartFile(std::string());
        result.status = status;
        return result;
    };

    // Table pass: kinds and sizes. Every included picture must go in: one that can't be opened or is
    // too large for the format ends the run, so a good package is never replaced by a shorter one.
    std::vector<Picture> pictures;
    std::uint8_t kind = KindFrontMatter;
    for (const std::string &name : names) {
        const std::string upper = asciiUpper(name);
        if (!isIncludedName(upper))
            continue;
        // The previous picture's kind is passed in along with the name, so a page's kind can
        // depend on the pages listed before it. Excluded names are skipped above and don't affect
        // it.
        kind = pageKindFor(upper, kind);
        std::string why;
        RawFile f = RawFile::openRead(joinPath(folder, name), &why);
        // A file that opens but whose size can't be read ends up as -1 too, and is refused the
        // same way.
        const std::int64_t size = f.isOpen() ? f.size() : -1;
        if (size < 0) {
            say(report, msg::cantOpenFile(name, why.empty() ? systemReason(errno) : why));
            return abandon(WriteStatus::Failed);
        }
        if (size > INT32_MAX) {
            say(report, msg::pictureTooLarge(name, size));
            return abandon(WriteStatus::Failed);
        }
        pictures.push_back(Picture{name, kind, size});
    }
    if (pictures.size() > static_cast<size_t>(INT32_MAX))
        return abandon(WriteStatus::Failed);

    // The data starts right behind the table, so its size must be known before the first byte is
    // written; that is why all sizes are gathered first.
    std::vector<unsigned char> head(static_cast<size_t>(HeaderSize + EntrySize * std::int64_t(pictures.size())));
    head[0] = 'y';
    head[1] = 'b';
    writeU32(&head[CountOffset], static_cast<std::uint32_t>(pictures.size()));
    std::int64_t total = static_cast<std::int64_t>(head.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        unsigned char *entry = &head[static_cast<size_t>(HeaderSize + EntrySize * std::int64_t(i))];
        entry[0] = pictures[i].kind;
        writeU32(entry + 1, static_cast<std::uint32_t>(pictures[i].size));
        total += pictures[i].size;
    }
    // Pictures that each fit can still be too much together: two of 1,610,612,736 bytes pass the
    // check above, but their sum of 3,221,225,472 exceeds 2,147,483,647.
    if (total > INT32_MAX) {
        say(report, msg::packageTooLarge());
        return abandon(WriteStatus::Failed);
    }
    if (!out.writeAll(head.data(), static_cast<std::int64_t>(head.size()))) {
        say(report, msg::packageWriteFailed(tempPath, errno));
        return abandon(WriteStatus::Failed);
    }

    // Data pass, same pictures, same order. Exactly the size the table recorded is copied; a picture
    // that went away or changed size since would break the table, so the run stops instead.
    const auto count = static_cast<std::int32_t>(pictures.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const Picture &pic = pictures[static_cast<size_t>(i)];
        // For three pictures the calls carry done = 0, 1, 2 here and 3 after the loop, the last
        // with an empty name.
        if (progress && !progress(i, count, pic.name))
            return abandon(WriteStatus::Cancelled);
        std::string why;
        RawFile f = RawFile::openRead(joinPath(folder, pic.name), &why);
        if (!f.isOpen()) {
            say(report, msg::cantOpenFile(pic.name, why));
            return abandon(WriteStatus::Failed);
        }
        // -2 marks a changed size, apart from the -1 that is reported as a write failure. A copy
        // that comes up short also differs from pic.size and counts as a changed picture.
        const std::int64_t copied = f.size() == pic.size ? copyRange(f, 0, out, pic.size) : -2;
        if (copied == -1) {
            say(report, msg::packageWriteFailed(tempPath, errno));
            return abandon(WriteStatus::Failed);
        }
        if (copied != pic.size) {
            say(report, msg::pictureChanged(pic.name));
            return abandon(WriteStatus::Failed);
        }
    }
    if (progress && !progress(count, count, std::string()))
        return abandon(WriteStatus::Cancelled);

    // Flushed before the rename, so even a power cut leaves the old package or the whole new one.
    if (!out.sync() || !out.close()) {
        say(report, msg::packageWriteFailed(tempPath, errno));
        return abandon(WriteStatus::Failed);
    }
    std::error_code ec;
    // The part file lies beside the output, so the rename stays within one file system and
    // replaces an existing package in one step.
    fs::rename(tempPath, outputPath, ec);
    if (ec) {
        say(report, msg::cantCreatePackage(outputPath, ec.message()));
        return abandon(WriteStatus::CantCreate);
    }
    notePartFile(std::string());
    result.status = WriteStatus::Written;
    result.pageCount = count;
    result.bytes = total;
    return result;
}

} // namespace yb
