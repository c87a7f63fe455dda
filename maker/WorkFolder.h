#pragma once

#include <filesystem>
#include <string>

namespace yb::maker {

// A private folder (0700) of one run, beside where its result goes so the final renames never cross
// file systems: ".NAME" + mark + "PID-XXXXXX". Removed with everything in it when this object goes,
// unless released; the folders of runs that were killed are cleared when the next run starts.
class WorkFolder
{
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    ~WorkFolder();

    bool create(const std::filesystem::path &parent, const std::string &name, const char *mark, std::string &why);
    const std::filesystem::path &path() const { return m_path; }
    // The folder was renamed into place (or holds what another rename put there: that goes).
    void release() { m_path.clear(); }
    // The folder goes now, with what is in it.
    void discard();

private:
    std::filesystem::path m_path;
};

} // namespace yb::maker
