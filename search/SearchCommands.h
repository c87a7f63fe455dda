#pragma once

#include <string>
#include <vector>

// The yb tool's word commands: `yb index PACKAGE` and `yb search PACKAGE WORDS...`.
namespace yb {

extern const char *const UsageIndex;
extern const char *const UsageSearch;

int runIndexCommand(const std::vector<std::string> &args);
int runSearchCommand(const std::vector<std::string> &args);

} // namespace yb
