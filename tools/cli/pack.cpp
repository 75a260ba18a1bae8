#include "pack.hpp"

#include <array>
#include <limits>
#include <vector>

#include "archive_walk.hpp"
#include "element_types.hpp"
#include "encoding/format.hpp"
#include "values.hpp"

namespace dizarev::cli {
namespace {

namespace format = ::dizarev::format;
using Bytes = std::vector<uint8_t>;

constexpr std::array<std::string_view, 7> kTypedMembers{"position", "length",   "type",    "value",
                                                         "byte",     "preamble", "trailing"};
constexpr std::array<std::string_view, 6> kTagMembers{"position", "length", "tag", "reference", "preamble", "payload"};

// An element as it is framed: its preamble word, then the payload, then
// bytes beyond it; the length word is what they come to.
struct Framed {
    uint32_t preamble = 0;
    Bytes payload;
    Bytes trailing;
};

std::string inQuotes(std::string_view text) {
    std::string out(1, '"');
    out += text;
    out += '"';
    return out;
}

Problem hexFrom(const Json& json, Bytes& out) {
    const auto bytes = json.is_string() ? parseHex(json.get_ref<const std::string&>()) : std::nullopt;
    if (!bytes) return problem("must be a string of hex digits, two a byte");
    out = *bytes;
    return {};
}

// The whole preamble word: a number, or "0x" and up to eight hex digits.
Problem wordFrom(const Json& json, uint32_t& out) {
    if (json.is_string()) {
        if (const auto word = parsePrefixedHex(json.get_ref<const std::string&>(), 8)) {
            out = static_cast<uint32_t>(*word);
            return {};
        }
        return problem("must be \"0x\" and up to 8 hex digits, or a number");
    }
    return fromJson(field::UInt32{}, json, out);
}

// A given preamble word must keep the bits that say what the element is.
Problem preambleFrom(const Json& json, uint32_t lowBits, Framed& out) {
    if (!json.contains("preamble")) return {};
    uint32_t word = 0;
    if (auto found = within(".preamble", wordFrom(json.at("preamble"), word))) return found;
    if ((word & 0xFFFFu) != lowBits)
        return within(".preamble", problem(prefixedHex(word, 8) + " does not end in " + prefixedHex(lowBits, 4) +
                                           ", the tag and reference bit of this element"));
    out.preamble = word;
    return {};
}

template <class Kind>
Problem typedElement(const ElementType<Kind>& type, const Json& json, Framed& out) {
    if (!json.contains("value")) return problem("lacks \"value\"");
    std::optional<Slot<Kind>> value;
    if (auto found = within(".value", valueFromJson(json.at("value"), value))) return found;

    // The library's own encoding of the value, then what the JSON says differs.
    auto canonical = ObjectSave::create();
    Status status = canonical.status();
    if (status) status = Status(type.save(canonical->handle(), value->get()));
    const auto written = status ? canonical->bytes() : Result<std::span<const uint8_t>>(status);
    if (!written) return problem(std::string("the value could not be written: ") + written.status().name());
    qarca_archiveObjectLoad header{written->data(), written->data()};
    qarca_archiveObjectLoad_popFront_q_UInt32(&header, &out.preamble);
    out.payload.assign(written->begin() + format::kHeaderSize, written->end());

    if (json.contains("byte")) {
        if constexpr (std::is_same_v<Kind, field::Boolean>) {
            uint8_t byte = 0;
            if (auto found = within(".byte", fromJson(field::UInt8{}, json.at("byte"), byte))) return found;
            if ((byte != 0) != (*value->get() != 0))
                return within(".byte", problem(std::to_string(byte) + " reads as " + (byte ? "true" : "false") +
                                                   ", not as the value"));
            out.payload[0] = byte;
        } else {
            return within(".byte", problem("is only for q_Bool elements"));
        }
    }
    if (auto found = preambleFrom(json, type.tag, out)) return found;
    if (json.contains("trailing"))
        if (auto found = within(".trailing", hexFrom(json.at("trailing"), out.trailing))) return found;
    return {};
}

Problem tagElement(const Json& json, Framed& out) {
    uint16_t tag = 0;
    if (auto found = within(".tag", fromJson(field::UInt16{}, json.at("tag"), tag))) return found;
    if (tag > format::kTagMask)
        return within(".tag", problem(std::to_string(tag) + " is more than the 15 bits of a tag hold"));
    bool reference = false;
    if (json.contains("reference")) {
        if (!json.at("reference").is_boolean()) return within(".reference", problem("must be true or false"));
        reference = json.at("reference").get<bool>();
    }
    const uint32_t lowBits = tag | (reference ? format::kReferenceBit : 0u);
    out.preamble = format::kByValueBit | lowBits;
    if (auto found = preambleFrom(json, lowBits, out)) return found;
    if (!json.contains("payload")) return problem("lacks \"payload\"");
    return within(".payload", hexFrom(json.at("payload"), out.payload));
}

// Frames the element in the caller's way: header, payload, trailing bytes,
// then the length word closed over all of them.
Status frame(const Framed& element, ObjectSave& run) {
    auto writer = run.beginElement(element.preamble, false);
    if (!writer) return writer.status();
    for (const Bytes* part : {&element.payload, &element.trailing})
        if (const Status added = run.saveField(*part); !added) return added;
    return writer->close();
}

template <size_t N>
Problem membersAllowed(const Json& json, const std::array<std::string_view, N>& allowed, const char* kind) {
    for (const auto& item : json.items()) {
        bool known = false;
        for (std::string_view name : allowed) known = known || item.key() == name;
        if (!known) return problem("has a member " + inQuotes(item.key()) + ", which " + kind + " does not take");
    }
    return {};
}

// One element appended to run; size counts the archive's bytes so far.
Problem element(const Json& json, ObjectSave& run, uint64_t& size) {
    if (!json.is_object()) return problem("must be an object");
    Framed framed;
    if (json.contains("type")) {
        if (auto found = membersAllowed(json, kTypedMembers, "an element with \"type\"")) return found;
        const Json& name = json.at("type");
        if (!name.is_string()) return within(".type", problem("must be the name of a type"));
        Problem found;
        const bool known = visitElementTypeByName(name.get_ref<const std::string&>(), [&](const auto& type) {
            found = typedElement(type, json, framed);
        });
        if (!known) return within(".type", problem(name.dump() + " is none of the library's types"));
        if (found) return found;
    } else if (json.contains("tag")) {
        if (auto found = membersAllowed(json, kTagMembers, "an element with \"tag\"")) return found;
        if (auto found = tagElement(json, framed)) return found;
    } else {
        return problem("needs \"type\" (a value of the library's types) or \"tag\" (any other element)");
    }

    const uint64_t length = format::kHeaderSize + framed.payload.size() + framed.trailing.size();
    if (json.contains("length")) {
        uint32_t given = 0;
        if (auto found = within(".length", fromJson(field::UInt32{}, json.at("length"), given))) return found;
        if (given != length)
            return within(".length", problem(std::to_string(given) + " is not the " + std::to_string(length) +
                                                 " bytes the element takes (bytes after the value go in "
                                                 "\"trailing\"; or leave \"length\" out)"));
    }
    if (size + length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return problem("the archive would reach 2 GiB, beyond the sizes of the format");
    if (const Status status = frame(framed, run); !status)
        return problem(std::string("the element could not be written: ") + status.name());
    size += length;
    return {};
}

std::string parseFailure(const Json::exception& error) {
    // "[json.exception.parse_error.101] parse error at ...": the part after the bracket.
    const std::string what = error.what();
    const size_t bracket = what.find("] ");
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

}  // namespace

std::optional<std::string> pack(std::string_view text, ArchiveSave& archive) {
    Json input;
    try {
        input = Json::parse(text);
    } catch (const Json::exception& error) {
        // A syntax error, or a number too large for a double.
        return parseFailure(error);
    }
    if (!input.is_array()) return "the input must be a JSON array of elements, as dump --json prints it";
    auto run = ObjectSave::create();
    if (!run) return std::string("no buffer to build in: ") + run.status().name();
    uint64_t size = format::kMagicSize;
    for (size_t i = 0; i < input.size(); ++i)
        if (auto found = within(indexPath(i), element(input[i], *run, size))) return found->where + ": " + found->what;
    const Status appended = archive.append(*run);
    const auto bytes = appended ? archive.bytes() : Result<std::span<const uint8_t>>(appended);
    if (!bytes) return std::string("the elements could not be added: ") + bytes.status().name();
    if (const Verdict verdict = verifyArchive(*bytes); !verdict.sound())
        return "the archive would not verify: " + verdict.describe();
    return std::nullopt;
}

}  // namespace dizarev::cli
