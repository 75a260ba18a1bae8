// Test paths are UTF-8 strings; these make them the file system's paths and
// back, on every platform (Windows' narrow strings are in its code page).
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

inline std::filesystem::path nativePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace testing_support
