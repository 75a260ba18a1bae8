#include "dump.hpp"

#include <algorithm>
#include <limits>

#include "archive_walk.hpp"
#include "element_types.hpp"
#include "encoding/format.hpp"

namespace dizarev::cli {
namespace {

constexpr size_t kHeader = ::dizarev::format::kHeaderSize;
// Bits 16 to 31 of the preamble word as the library writes them: the
// by-value bit alone. Any other bits are shown, so that pack can put them back.
constexpr uint32_t kWrittenHighBits = ::dizarev::format::kByValueBit >> 16;

uint32_t preambleOf(std::span<const uint8_t> element) {
    qarca_archiveObjectLoad view{element.data(), element.data()};
    q_UInt32 word = 0;
    qarca_archiveObjectLoad_popFront_q_UInt32(&view, &word);
    return word;
}

// The element as its type and value, and whatever its bytes hold beyond the
// library's own encoding of that value: the preamble's other bits, a q_Bool
// byte other than 00 or 01, bytes past the payload. 1 when it is so
// described; 0 when the value does not account for the bytes (the element
// is then shown as tag and payload); the status of a library call that failed.
template <class Kind>
int32_t describeTyped(const ElementType<Kind>& type, const ElementAt& element, Json& json) {
    auto value = Slot<Kind>::create();
    if (!value) return value.status().code();
    auto canonical = ObjectSave::create();
    if (!canonical) return canonical.status().code();
    qarca_archiveObjectLoad view = element.view;
    if (const int32_t loaded = type.load(&view, value->get()); loaded < 0) return loaded;
    if (const int32_t saved = type.save(canonical->handle(), value->get()); saved < 0) return saved;
    const auto written = canonical->bytes();
    if (!written) return written.status().code();
    if (written->size() < kHeader || written->size() > element.bytes.size()) return 0;
    const auto payload = element.bytes.subspan(kHeader, written->size() - kHeader);
    const auto expected = written->subspan(kHeader);
    Json byte;
    if constexpr (std::is_same_v<Kind, field::Boolean>) {
        if (payload[0] != expected[0]) byte = payload[0];
    }
    const size_t skipped = byte.is_null() ? 0 : 1;
    if (!std::equal(payload.begin() + skipped, payload.end(), expected.begin() + skipped)) return 0;

    Json shown;
    if (const Status queried = valueToJson(*value, shown); !queried) return queried.code();
    json["type"] = type.name;
    json["value"] = std::move(shown);
    if (!byte.is_null()) json["byte"] = byte;
    if (element.preamble != preambleOf(*written)) json["preamble"] = prefixedHex(element.preamble, 8);
    if (const auto trailing = element.bytes.subspan(written->size()); !trailing.empty())
        json["trailing"] = compactHex(trailing);
    return 1;
}

void describeRaw(const ElementAt& element, Json& json) {
    json["tag"] = element.tag;
    if (!element.byValue) json["reference"] = true;
    if (element.preamble >> 16 != kWrittenHighBits) json["preamble"] = prefixedHex(element.preamble, 8);
    json["payload"] = compactHex(element.bytes.subspan(kHeader));
}

std::string padLeft(const std::string& text, size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}
std::string padRight(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// "4 bytes: 2A 00 00 00", cut short unless all.
std::string bytesText(const Json& hex, bool all) {
    constexpr size_t kShown = 16;
    const auto bytes = parseHex(hex.get_ref<const std::string&>()).value_or(std::vector<uint8_t>{});
    std::string out = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
    if (!bytes.empty()) out += ": " + spacedHex(bytes, all ? bytes.size() : kShown);
    return out;
}

}  // namespace

int32_t describeElements(std::span<const uint8_t> archive, std::vector<Json>& elements) {
    return walkArchive(archive, [&](const ElementAt& element) -> int32_t {
        Json json;
        json["position"] = element.position;
        json["length"] = element.length;
        Json typed = json;
        int32_t described = 0;
        if (element.byValue)
            visitElementTypeByTag(element.tag,
                                  [&](const auto& type) { described = describeTyped(type, element, typed); });
        if (described < 0) return described;
        if (described > 0)
            json = std::move(typed);
        else
            describeRaw(element, json);
        elements.push_back(std::move(json));
        return 0;
    });
}

std::string jsonLines(const std::vector<Json>& elements) {
    if (elements.empty()) return "[]\n";
    std::string out = "[\n";
    for (size_t i = 0; i < elements.size(); ++i) out += elements[i].dump() + (i + 1 < elements.size() ? ",\n" : "\n");
    return out + "]\n";
}

std::string textLines(const std::vector<Json>& elements, bool all) {
    constexpr size_t kNumber = 8;
    constexpr size_t kType = 18;
    std::string out = padLeft("position", kNumber) + ' ' + padLeft("length", kNumber) + "  " + padRight("type", kType) +
                      " value\n";
    for (const Json& element : elements) {
        std::string type;
        std::string value;
        if (element.contains("type")) {
            type = element["type"].get<std::string>();
            visitElementTypeByName(type, [&]<class Kind>(const ElementType<Kind>&) {
                appendValueText<Kind>(element["value"], all, value);
            });
            if (element.contains("byte")) value += "  byte " + prefixedHex(element["byte"].get<uint8_t>(), 2);
        } else {
            type = std::string(element.contains("reference") ? "ref " : "") + "tag " +
                   prefixedHex(element["tag"].get<uint32_t>(), 4);
            value = bytesText(element["payload"], all);
        }
        if (element.contains("preamble")) value += "  preamble " + element["preamble"].get<std::string>();
        if (element.contains("trailing")) value += "  trailing " + bytesText(element["trailing"], all);
        out += padLeft(element["position"].dump(), kNumber) + ' ' + padLeft(element["length"].dump(), kNumber) + "  " +
               padRight(type, kType) + ' ' + value + '\n';
    }
    return out;
}

}  // namespace dizarev::cli
