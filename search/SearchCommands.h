#pragma once

#include <string>
#include <vector>

// The yb tool's word commands: `yb index PACKAGE`, `yb search PACKAGE WORDS...` and `yb names PACKAGE`.
namespace yb {

extern const char *const UsageIndex;
extern const char *const UsageSearch;
extern const char *const UsageNames;

int runIndexCommand(const std::vector<std::string> &args);
int runSearchCommand(const std::vector<std::string> &args);
int runNamesCommand(const std::vector<std::string> &args);

} // namespace yb
