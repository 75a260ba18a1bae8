// Verification of untrusted element runs: after it accepts, the by-value
// loaders and the element walk never read outside the bytes.
#pragma once

#include <array>
#include <cstdint>

#include "encoding/byte_order.hpp"
#include "encoding/format.hpp"
#include "encoding/value_types.hpp"

namespace dizarev::verify {

// 0, or qarca_elementMalformed with the offset of the first element at fault.
int32_t elements(const uint8_t* bytes, int32_t size, int32_t* badPosition);

namespace detail {

// What a tag's payload must hold: fixed bytes, plus, for a vector, count
// elements of elementSize bytes each. Tags the library does not know have
// no rule (known == false) and are checked for their framing only.
struct PayloadRule {
    bool known = false;
    uint32_t fixedSize = 0;
    uint32_t elementSize = 0;
};

template <class Kind>
constexpr PayloadRule ruleOf() {
    if constexpr (field::isVector<Kind>) {
        return {true, field::Int32::size, Kind::Element::size};
    } else {
        return {true, Kind::size, 0};
    }
}

inline constexpr uint32_t kRuleCount = 128;

constexpr std::array<PayloadRule, kRuleCount> makeRules() {
    std::array<PayloadRule, kRuleCount> rules{};
#define DIZAREV_RULE(suffix, Kind, tag) \
    static_assert((tag) < kRuleCount);  \
    rules[tag] = ruleOf<Kind>();
    DIZAREV_ELEMENT_TYPES(DIZAREV_RULE)
#undef DIZAREV_RULE
    return rules;
}

inline constexpr std::array<PayloadRule, kRuleCount> kRules = makeRules();

// Whether the payload of a by-value element of a known tag is whole.
inline bool payloadFits(const PayloadRule& rule, const uint8_t* payload, uint32_t payloadSize) {
    if (payloadSize < rule.fixedSize) return false;
    if (rule.elementSize == 0) return true;
    const int32_t count = loadLittleEndian<int32_t>(payload);
    if (count < 0) return false;
    return static_cast<uint32_t>(count) <= (payloadSize - rule.fixedSize) / rule.elementSize;
}

}  // namespace detail

// The length word of the element at `element`, with `left` bytes from it to
// the end of the bytes, when the element is whole: its header, its length
// word within them, and the payload its tag needs; 0 when it is not. The one
// test of an element, for the run above and for elements read one at a time.
inline uint32_t wholeLength(const uint8_t* element, uint32_t left) {
    bool whole = left >= static_cast<uint32_t>(format::kHeaderSize);
    uint32_t length = 0;
    if (whole) {
        const uint32_t preamble = loadLittleEndian<uint32_t>(element);
        length = loadLittleEndian<uint32_t>(element + format::kLengthOffset);
        whole = length >= static_cast<uint32_t>(format::kHeaderSize) && length <= left;
        const uint32_t tag = preamble & format::kTagMask;
        if (whole && !(preamble & format::kReferenceBit) && tag < detail::kRuleCount && detail::kRules[tag].known)
            whole = detail::payloadFits(detail::kRules[tag], element + format::kHeaderSize, length - format::kHeaderSize);
    }
    return whole ? length : 0;
}

}  // namespace dizarev::verify
