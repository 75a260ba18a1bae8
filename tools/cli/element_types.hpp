// The sixteen tagged element types as the tool reaches them: each one's
// name, tag and by-value loader and save, all from the table of types.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "dizarev.h"
#include "encoding/value_types.hpp"

namespace dizarev::cli {

template <class Kind>
struct ElementType {
    using Payload = Kind;
    using Value = typename Kind::Value;
    const char* name;
    uint32_t tag;
    int32_t (*load)(qarca_archiveObjectLoad*, Value*);
    int32_t (*save)(qarca_archiveObjectSave*, const Value*);
};

#define DIZAREV_CLI_ELEMENT_TYPE(suffix, Kind, tagValue)                                               \
    ElementType<Kind>{#suffix, tagValue, qarca_archiveObjectLoad_byValue_##suffix,                     \
                      qarca_archiveObjectSave_byValue_##suffix},
inline constexpr std::tuple kElementTypes{DIZAREV_ELEMENT_TYPES(DIZAREV_CLI_ELEMENT_TYPE)};
#undef DIZAREV_CLI_ELEMENT_TYPE

// Calls visit(type) for the element type that matches; false when none does.
template <class Match, class Visit>
bool visitElementType(Match&& matches, Visit&& visit) {
    return std::apply(
        [&](const auto&... types) { return ((matches(types) ? (visit(types), true) : false) || ...); },
        kElementTypes);
}

template <class Visit>
bool visitElementTypeByTag(uint32_t tag, Visit&& visit) {
    return visitElementType([tag](const auto& type) { return type.tag == tag; }, visit);
}

template <class Visit>
bool visitElementTypeByName(std::string_view name, Visit&& visit) {
    return visitElementType([name](const auto& type) { return name == type.name; }, visit);
}

}  // namespace dizarev::cli
