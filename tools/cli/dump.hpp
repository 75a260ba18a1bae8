// dump: the elements of a verified archive, as JSON objects (which pack
// turns back into the same bytes) and as lines for people.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "values.hpp"

namespace dizarev::cli {

// One JSON object per element of an archive that verifyArchive found sound.
// A negative status when the library failed (it cannot for sound bytes but
// on a failed allocation); the elements before it are kept.
int32_t describeElements(std::span<const uint8_t> archive, std::vector<Json>& elements);

// "[\n{...},\n{...}\n]\n": one element a line.
std::string jsonLines(const std::vector<Json>& elements);

// A header line, then one line per element: position, length, type, value.
// Long vectors and payloads are cut short unless all is set.
std::string textLines(const std::vector<Json>& elements, bool all);

}  // namespace dizarev::cli
