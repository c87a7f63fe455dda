#pragma once

#include <string>
#include <vector>

// The makers' commands of the yb tool: from what a maker has to the three packages, and from those
// to a book the viewer's online sources find.
namespace yb::maker {

extern const char *const UsageMake;
extern const char *const UsagePublish;

// Exit status: 0 made, 1 failed (nothing written), 130 interrupted (nothing written).
int runMake(const std::vector<std::string> &args, const char *argv0);
// Exit status: 0 published, 1 failed.
int runPublish(const std::vector<std::string> &args);

} // namespace yb::maker
