#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wendrak::test_support {

/// A fresh directory under /tmp whose name is short enough to be a DOS name,
/// so that a path in it can be opened as it stands; removed at the end.
class ShortDir {
public:
    ShortDir() {
        char pattern[] = "/tmp/wkXXXXXX";
        if (::mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~ShortDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ShortDir(const ShortDir&) = delete;
    ShortDir& operator=(const ShortDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace wendrak::test_support
