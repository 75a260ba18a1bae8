// Checks framing and, for the library's own tags, payload sizes, in one pass
// that reads each header once and allocates nothing.
#include "encoding/verify.hpp"

#include <array>

#include "dizarev_object_load.h"
#include "encoding/byte_order.hpp"
#include "encoding/format.hpp"
#include "encoding/value_types.hpp"

namespace dizarev::verify {
namespace {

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

constexpr uint32_t kRuleCount = 128;

constexpr std::array<PayloadRule, kRuleCount> makeRules() {
    std::array<PayloadRule, kRuleCount> rules{};
#define DIZAREV_RULE(suffix, Kind, tag) \
    static_assert((tag) < kRuleCount);  \
    rules[tag] = ruleOf<Kind>();
    DIZAREV_ELEMENT_TYPES(DIZAREV_RULE)
#undef DIZAREV_RULE
    return rules;
}

constexpr std::array<PayloadRule, kRuleCount> kRules = makeRules();

// Whether the payload of a by-value element of a known tag is whole.
bool payloadFits(const PayloadRule& rule, const uint8_t* payload, uint32_t payloadSize) {
    if (payloadSize < rule.fixedSize) return false;
    if (rule.elementSize == 0) return true;
    const int32_t count = loadLittleEndian<int32_t>(payload);
    if (count < 0) return false;
    return static_cast<uint32_t>(count) <= (payloadSize - rule.fixedSize) / rule.elementSize;
}

}  // namespace

int32_t elements(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    if (size < 0) {
        *badPosition = 0;
        return qarca_elementMalformed;
    }
    // The walk steps a pointer by each length word: the next header's
    // address is then one addition away from the load before it, the chain
    // that bounds this loop.
    const uint8_t* element = bytes;
    const uint8_t* const end = bytes + size;
    while (element != end) {
        const auto left = static_cast<uint32_t>(end - element);
        bool whole = left >= static_cast<uint32_t>(format::kHeaderSize);
        uint32_t length = 0;
        if (whole) {
            const uint32_t preamble = loadLittleEndian<uint32_t>(element);
            length = loadLittleEndian<uint32_t>(element + format::kLengthOffset);
            whole = length >= static_cast<uint32_t>(format::kHeaderSize) && length <= left;
            const uint32_t tag = preamble & format::kTagMask;
            if (whole && !(preamble & format::kReferenceBit) && tag < kRuleCount && kRules[tag].known)
                whole = payloadFits(kRules[tag], element + format::kHeaderSize, length - format::kHeaderSize);
        }
        if (!whole) {
            *badPosition = static_cast<int32_t>(element - bytes);
            return qarca_elementMalformed;
        }
        element += length;
    }
    return 0;
}

}  // namespace dizarev::verify

extern "C" int32_t qarca_archiveObjectLoad_verifyElements(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    return dizarev::verify::elements(bytes, size, badPosition);
}
