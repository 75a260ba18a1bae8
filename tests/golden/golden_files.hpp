// The committed files of the golden archives, for the tests that read them.
#pragma once

#include <string>

#include "file_support.hpp"

namespace golden {

// archives/<name><extension>, whole; empty when it is missing.
inline std::string committedPath(const std::string& name, const char* extension) {
    return std::string(DIZAREV_GOLDEN_DIR) + "/" + name + extension;
}
inline testing_support::Bytes committed(const std::string& name, const char* extension) {
    return testing_support::readFile(committedPath(name, extension));
}

}  // namespace golden
