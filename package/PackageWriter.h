#pragma once

#include "package/PackageReader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace yb {

inline constexpr std::string_view PictureMask = "*.bmp;*.dib;*.gif;*.jpg;*.jpeg;*.ico;*.cur;*.wmf;*.emf";
inline constexpr std::string_view AllFilesMask = "*.*";

// True when the name matches one of the ';'-separated wildcard patterns ('*', '?'), ignoring
// ASCII letter case. "*.*" matches every name, with or without a dot, as file dialogs have it.
bool matchesMask(std::string_view name, std::string_view mask);

// Case-insensitive text order of names: "P10.jpg" sorts before "P2.jpg".
bool nameLess(const std::string &a, const std::string &b);

// Bare names of the ordinary files in folder that match mask, in package order.
std::vector<std::string> listPictures(const std::string &folder, std::string_view mask);

// The listed names that the name rule leaves out of a package (those with "s." or "S.").
std::vector<std::string> excludedNames(const std::vector<std::string> &names);

// Names that go into the package (neither "s." nor "S." in them).
std::int32_t countPictures(const std::vector<std::string> &names);

enum class WriteStatus { Written, CantCreate, Failed, Cancelled };

struct WriteResult
{
    WriteStatus status = WriteStatus::Failed;
    std::int32_t pageCount = 0; // pages in the package written
    std::int64_t bytes = 0;     // its size
};

// Called before each page's data is copied, and once more with done == total at the end;
// returning false cancels the run.
using WriteProgress = std::function<bool(std::int32_t done, std::int32_t total, const std::string &name)>;

// Writes a package from the listed pictures of folder, in list order. The package is written beside
// outputPath (a part file, see PartFile.h) and renamed over it only when complete, so a failure or
// cancel leaves an existing file as it was; part files that killed runs left for outputPath are
// removed first. An included picture that cannot be opened, is too large for the format, or vanishes or
// changes size between the two passes fails the whole run with its name and the reason.
WriteResult writePackage(const std::string &folder, const std::vector<std::string> &names,
                         const std::string &outputPath, const MessageSink &report, const WriteProgress &progress = {});

} // namespace yb
