#pragma once

#include <functional>
#include <string>
#include <vector>

// The makers' commands of the yb tool: from what a maker has to the three packages, and from those
// to a book the viewer's online sources find.
namespace yb::maker {

extern const char *const UsageMake;
extern const char *const UsagePublish;

// Reads the words of a package's pages into an index beside it (yb index); its exit status.
using Indexer = std::function<int(const std::string &package)>;

// Exit status: 0 made, 1 failed (nothing written), 130 interrupted (nothing written). With --index
// the full-size package is indexed once in place; without an indexer --index is refused.
int runMake(const std::vector<std::string> &args, const char *argv0, const Indexer &index = {});
// Exit status: 0 published, 1 failed.
int runPublish(const std::vector<std::string> &args);

} // namespace yb::maker
