// pack: an archive built from the JSON that dump prints, byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dizarev.hpp"

namespace dizarev::cli {

// Appends the elements that the JSON text describes to archive, which holds
// the magic alone, and verifies the result. Nothing on success; otherwise
// what is wrong and where ("[3].value.left: must be an integer").
std::optional<std::string> pack(std::string_view json, ArchiveSave& archive);

}  // namespace dizarev::cli
