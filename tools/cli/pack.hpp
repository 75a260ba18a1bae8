// pack: an archive built from the JSON that dump prints, byte for byte.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dizarev.hpp"
#include "save_buffers.hpp"

namespace dizarev::cli {

// Where each element goes, once built and verified: nothing, or why it
// could not go ("could not be written: ...").
using Append = std::function<std::optional<std::string>(const ObjectBuffer& element)>;

// Hands each element that the JSON text describes to append, in order, each
// verified as the reader verifies it. Nothing on success; otherwise what is
// wrong and where ("[3].value.left: must be an integer").
std::optional<std::string> pack(std::string_view json, const Append& append);
// The same, each element appended to archive (which holds the magic alone).
std::optional<std::string> pack(std::string_view json, ArchiveBuffer& archive);

}  // namespace dizarev::cli
