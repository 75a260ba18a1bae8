#include "pack.hpp"

#include <array>
#include <memory>
#include <unordered_set>
#include <vector>

#include "archive_walk.hpp"
#include "element_types.hpp"
#include "format.hpp"
#include "printable.hpp"
#include "slot.hpp"
#include "values.hpp"

namespace dizarev::cli {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::array<std::string_view, 7> kTypedMembers{"position", "length",   "type",    "value",
                                                         "byte",     "preamble", "trailing"};
constexpr std::array<std::string_view, 7> kTagMembers{"position", "length",   "tag",     "reference",
                                                       "preamble", "payload", "elements"};
constexpr std::array<std::string_view, 2> kRawMembers{"position", "raw"};

// A vector's elements taken straight from the parser's events: the "value"
// of an element whose "type", given before it, is a vector type. The array
// is never held as JSON.
class Collector {
public:
    virtual ~Collector() = default;
    // One element: a scalar, or an empty array or object standing for one.
    virtual Problem add(const Json& element) = 0;
};

// Holds the elements in the kind's stored form, so typedElement() can move the whole vector out
// once a dynamic_cast has found this class again.
template <class Kind>
class CollectorOf final : public Collector {
public:
    Problem add(const Json& element) override {
        if (values.size() >= format::kLargest) return problem("holds more elements than a vector of the format can");
        typename Kind::Stored value{};
        // The element is not in values yet, so size() is its own index: a bad third element is
        // reported at "[2]".
        if (auto found = fromJson(typename Kind::Element{}, element, value))
            return within(indexPath(values.size()), std::move(found));
        values.push_back(value);
        return {};
    }
    std::vector<typename Kind::Stored> values;
};

// Null for an unknown name and for a type that is no vector. Reader then reads the array as
// ordinary JSON, and element() reports whatever is wrong with it.
std::unique_ptr<Collector> collectorFor(std::string_view typeName) {
    std::unique_ptr<Collector> collector;
    visitElementTypeByName(typeName, [&](const auto& type) {
        using Kind = typename std::remove_cvref_t<decltype(type)>::Kind;
        if constexpr (isVector<Kind>) collector = std::make_unique<CollectorOf<Kind>>();
    });
    return collector;
}

// The buffers elements are built in, emptied for each.
struct Buffers {
    ObjectBuffer canonical;  // the library's own encoding of a value
    ObjectBuffer framed;     // an element framed here, header and bytes as the JSON gives them
};

// An element as it is framed: its preamble word, then the payload (its
// first byte replaced when byte is set), then bytes beyond it.
struct Framed {
    uint32_t preamble = 0;
    // A view only: the buffer or vector behind it must stay unchanged until frame() has written
    // it.
    std::span<const uint8_t> payload;
    // Negative means that no byte was given; 0 cannot mean that, since it is a byte the JSON may
    // state.
    int byte = -1;
    Bytes trailing;
};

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
            // Eight hex digits are at most 32 bits, so the cast loses nothing.
            out = static_cast<uint32_t>(*word);
            return {};
        }
        return problem("must be \"0x\" and up to 8 hex digits, or a number");
    }
    return fromJson(Integer<q_UInt32>{}, json, out);
}

// A given preamble word must keep the bits that say what the element is.
Problem preambleFrom(const Json& json, uint32_t lowBits, Framed& out) {
    // Without the member, out keeps the preamble that the caller put there, so callers set their
    // default first.
    if (!json.contains("preamble")) return {};
    uint32_t word = 0;
    if (auto found = within(".preamble", wordFrom(json.at("preamble"), word))) return found;
    // With lowBits 0x0009, "0x7fff0009" is taken and replaces the whole word, while "0x7fff000a"
    // is refused. The upper 16 bits are free to differ.
    if ((word & 0xFFFFu) != lowBits)
        return within(".preamble", problem(prefixedHex(word, 8) + " does not end in " + prefixedHex(lowBits, 4) +
                                           ", the tag and reference bit of this element"));
    out.preamble = word;
    return {};
}

// Frames the element in the caller's way: header, payload, trailing bytes,
// then the length word closed over all of them.
Status frame(const Framed& element, ObjectBuffer& run) {
    if (const Status emptied = run.clear(); !emptied) return emptied;
    // The word as given, all 32 bits (flag 0 sets no bit of its own).
    if (const Status header(qarca_archiveObjectSave_writePreamble(run.get(), 0, element.preamble)); !header)
        return header;
    auto payload = element.payload;
    if (element.byte >= 0 && !payload.empty()) {
        const q_UInt8 byte = static_cast<q_UInt8>(element.byte);
        if (const Status added(qarca_archiveObjectSave_pushBack_q_UInt8(run.get(), &byte)); !added) return added;
        payload = payload.subspan(1);
    }
    for (const std::span<const uint8_t> part : {payload, std::span<const uint8_t>(element.trailing)}) {
        if (part.size() > static_cast<size_t>(format::kLargest)) return Status(qstd_statusSizeOverflow);
        const Status added(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(run.get(), part.data(),
                                                                               static_cast<int32_t>(part.size())));
        if (!added) return added;
    }
    return Status(qarca_archiveObjectSave_closeElement(run.get(), 0));
}

// A typed element: the library's own encoding of its value in
// buffers.canonical, framed again in buffers.framed when the JSON asks for
// bytes other than those. written is the buffer that holds the element.
template <class Type>
Problem typedElement(const Type& type, const Json& json, std::unique_ptr<Collector> collected, Buffers& buffers,
                     const ObjectBuffer*& written) {
    using Kind = typename Type::Kind;
    if (!json.contains("value")) return problem("lacks \"value\"");
    Status saved = buffers.canonical.clear();
    {
        typename Slot<Kind>::Stated stated{};
        bool collectedAlready = false;
        if constexpr (isVector<Kind>) {
            if (auto* elements = dynamic_cast<CollectorOf<Kind>*>(collected.get())) {
                stated = std::move(elements->values);
                collectedAlready = true;
            }
        }
        collected.reset();
        if (!collectedAlready)
            if (auto found = within(".value", fromJson(type.kind, json.at("value"), stated))) return found;
        auto value = Slot<Kind>::of(stated);
        stated = typename Slot<Kind>::Stated();  // a vector's elements are in the slot now
        if (!value) return within(".value", problem(std::string("no vector for the value: ") + value.status().name()));
        if (saved) saved = Status(type.save(buffers.canonical.get(), value->get()));
    }
    const auto bytes = saved ? buffers.canonical.bytes() : Result<std::span<const uint8_t>>(saved);
    if (!bytes) return problem(std::string("the value could not be written: ") + bytes.status().name());
    written = &buffers.canonical;

    Framed framed;
    qarca_archiveObjectLoad header{bytes->data(), bytes->data()};
    qarca_archiveObjectLoad_popFront_q_UInt32(&header, &framed.preamble);
    framed.payload = bytes->subspan(format::kHeaderSize);
    const uint32_t written_preamble = framed.preamble;
    if (json.contains("byte")) {
        if constexpr (std::is_same_v<Kind, Boolean>) {
            uint8_t byte = 0;
            if (auto found = within(".byte", fromJson(Integer<q_UInt8>{}, json.at("byte"), byte))) return found;
            if ((byte != 0) != (framed.payload[0] != 0))
                return within(".byte", problem(std::to_string(byte) + " reads as " + (byte ? "true" : "false") +
                                                   ", not as the value"));
            framed.byte = byte;
        } else {
            return within(".byte", problem("is only for q_Bool elements"));
        }
    }
    if (auto found = preambleFrom(json, type.tag, framed)) return found;
    if (json.contains("trailing"))
        if (auto found = within(".trailing", hexFrom(json.at("trailing"), framed.trailing))) return found;
    if (framed.byte < 0 && framed.preamble == written_preamble && framed.trailing.empty()) return {};
    if (const Status status = frame(framed, buffers.framed); !status)
        return problem(std::string("the element could not be written: ") + status.name());
    written = &buffers.framed;
    return {};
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

Problem build(const Json& json, std::unique_ptr<Collector> collected, Buffers& buffers, int depth,
              const ObjectBuffer*& written);

// The payload that "elements" gives: each element built in turn (one level
// deeper) and its bytes taken, each raw run's bytes as they are.
Problem piecesFrom(const Json& pieces, Buffers& buffers, int depth, Bytes& out) {
    if (!pieces.is_array()) return problem("must be an array of elements and raw runs");
    if (depth >= kDeepestNesting)
        return problem("nests elements deeper than " + std::to_string(kDeepestNesting) + " levels, as dump never does");
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Json& piece = pieces[i];
        Problem found;
        if (piece.is_object() && piece.contains("raw")) {
            Bytes raw;
            found = membersAllowed(piece, kRawMembers, "a raw run");
            if (!found) found = within(".raw", hexFrom(piece.at("raw"), raw));
            if (!found) out.insert(out.end(), raw.begin(), raw.end());
        } else {
            const ObjectBuffer* written = nullptr;
            found = build(piece, nullptr, buffers, depth + 1, written);
            if (!found) {
                // Taken before the next piece reuses the buffers.
                const auto bytes = written->bytes();
                if (bytes)
                    out.insert(out.end(), bytes->begin(), bytes->end());
                else
                    found = problem(std::string("the element could not be written: ") + bytes.status().name());
            }
        }
        if (!found && out.size() > format::kLargest - format::kHeaderSize)
            found = problem("reaches past the 2 GiB of an element");
        if (found) return within(indexPath(i), std::move(found));
    }
    return {};
}

// Any other element, framed as the JSON gives it: its payload as bytes, or
// as the elements and raw runs it holds.
Problem tagElement(const Json& json, Buffers& buffers, int depth, const ObjectBuffer*& written) {
    int64_t tag = 0;
    if (auto found = within(".tag", integerFromJson(json.at("tag"), 0, format::kTagMask, tag))) return found;
    bool reference = false;
    if (json.contains("reference")) {
        if (!json.at("reference").is_boolean()) return within(".reference", problem("must be true or false"));
        reference = json.at("reference").get<bool>();
    }
    Framed framed;
    const uint32_t lowBits = static_cast<uint32_t>(tag) | (reference ? format::kReferenceBit : 0u);
    framed.preamble = format::kByValueBit | lowBits;
    if (auto found = preambleFrom(json, lowBits, framed)) return found;
    const bool nested = json.contains("elements");
    if (json.contains("payload") == nested)
        return problem(nested ? "has both \"payload\" and \"elements\"" : "lacks \"payload\" (or \"elements\")");
    Bytes payload;
    if (nested) {
        if (auto found = within(".elements", piecesFrom(json.at("elements"), buffers, depth, payload))) return found;
    } else if (auto found = within(".payload", hexFrom(json.at("payload"), payload))) {
        return found;
    }
    framed.payload = payload;
    if (const Status status = frame(framed, buffers.framed); !status)
        return problem(std::string("the element could not be written: ") + status.name());
    written = &buffers.framed;
    return {};
}

// One element, depth levels of nesting in, built in one of buffers
// (written) and verified.
Problem build(const Json& json, std::unique_ptr<Collector> collected, Buffers& buffers, int depth,
              const ObjectBuffer*& written) {
    if (!json.is_object()) return problem("must be an object");
    if (json.contains("type")) {
        if (auto found = membersAllowed(json, kTypedMembers, "an element with \"type\"")) return found;
        const Json& name = json.at("type");
        if (!name.is_string()) return within(".type", problem("must be the name of a type"));
        Problem found;
        const bool known = visitElementTypeByName(name.get_ref<const std::string&>(), [&](const auto& type) {
            found = typedElement(type, json, std::move(collected), buffers, written);
        });
        if (!known)
            return within(".type", problem(inQuotes(name.get_ref<const std::string&>()) + " is none of the library's types"));
        if (found) return found;
    } else if (json.contains("tag")) {
        if (auto found = membersAllowed(json, kTagMembers, "an element with \"tag\"")) return found;
        if (auto found = tagElement(json, buffers, depth, written)) return found;
    } else if (json.contains("raw")) {
        return problem("is a raw run, which stands only in the \"elements\" of an element");
    } else {
        return problem("needs \"type\" (a value of the library's types) or \"tag\" (any other element)");
    }

    const auto bytes = written->bytes();
    if (!bytes) return problem(std::string("the element could not be written: ") + bytes.status().name());
    const uint64_t length = bytes->size();
    if (json.contains("length")) {
        int64_t given = 0;
        if (auto found = within(".length", integerFromJson(json.at("length"), 0, UINT32_MAX, given))) return found;
        if (static_cast<uint64_t>(given) != length)
            return within(".length", problem(std::to_string(given) + " is not the " + std::to_string(length) +
                                                 " bytes the element takes (bytes after the value go in "
                                                 "\"trailing\"; or leave \"length\" out)"));
    }
    if (const Verdict verdict = verifyElements(*bytes); !verdict.sound())
        return problem("the element would not verify: " + verdict.describe().substr(verdict.describe().find(": ") + 2));
    return {};
}

// One top-level element handed to append, once built and verified.
Problem element(const Json& json, std::unique_ptr<Collector> collected, Buffers& buffers, const Append& append) {
    const ObjectBuffer* written = nullptr;
    if (auto found = build(json, std::move(collected), buffers, 0, written)) return found;
    if (std::optional<std::string> refused = append(*written)) return problem(*refused);
    return {};
}

// The parser's events: the top-level array taken element by element, each
// element built as JSON on its own (duplicate keys refused) and packed as
// soon as it closes. A vector's "value" goes to a Collector instead.
class Reader final : public nlohmann::json_sax<Json> {
public:
    Reader(std::string_view text, Buffers& buffers, const Append& append)
        : nul_(text.find('\0')), buffers_(buffers), append_(append) {}

    // What is wrong, once parsing stopped; nothing while all is well.
    const std::optional<std::string>& failure() const { return failure_; }
    // The parser takes a NUL between tokens for the end of the input and would ignore the text
    // after it, so a parse that went well is still refused when one was found.
    void finish() {
        if (!failure_ && nul_ != std::string_view::npos) failure_ = nulFailure();
    }

    bool null() override { return value(Json()); }
    bool boolean(bool value) override { return this->value(Json(value)); }
    bool number_integer(number_integer_t value) override { return this->value(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return this->value(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return this->value(Json(value)); }
    bool string(string_t& value) override { return this->value(Json(std::move(value))); }
    bool binary(binary_t&) override { return fail("", "binary values are no JSON"); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override {
        // The first array is the top-level one. It only sets started_ and gets no frame, so an
        // empty frames_ later means being between elements.
        if (!started_) return started_ = true;
        // One open frame with the key "value" is the element's own member; a "value" nested deeper
        // does not qualify. "type" must already have been read, or the array is built as JSON.
        if (!collector_ && frames_.size() == 1 && frames_[0].node->is_object() && frames_[0].key == "value") {
            const Json& element = *frames_[0].node;
            const auto type = element.find("type");
            if (type != element.end() && type->is_string())
                collector_ = collectorFor(type->get_ref<const std::string&>());
            if (collector_) return collecting_ = true;
        }
        return open(Json::array());
    }
    bool key(string_t& key) override {
        Frame& frame = frames_.back();
        auto& members = frame.node->get_ref<Json::object_t&>();
        // Up to 16 members, a key is compared with each one, which needs no extra storage. The
        // 17th key is compared the same way and then starts the set with all 17; from the 18th on
        // the set alone decides, so large objects avoid quadratic time.
        if (frame.keys) {
            if (!frame.keys->insert(key).second) return duplicate(key);
        } else {
            for (const auto& member : members)
                if (member.first == key) return duplicate(key);
            if (members.size() >= kLinearKeys) {
                frame.keys = std::make_unique<std::unordered_set<std::string>>();
                for (const auto& member : members) frame.keys->insert(member.first);
                frame.keys->insert(key);
            }
        }
        frame.key = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override {
        if (collecting_) {
            // Cleared before insert(), so the element's later members are read normally.
            // collector_ itself stays until done() hands it on.
            collecting_ = false;
            return insert(Json());  // "value" stands in the element; its elements are in the collector
        }
        if (frames_.empty()) return finished_ = true;  // the top-level array
        return close();
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) override {
        // Before the array opens and after it closes there is no element to name, so the message
        // stands without a place.
        const std::string where = started_ && !finished_ ? path(frames_.size()) : "";
        // position counts characters read, so an error met at the NUL has a position of at least
        // nul_ + 1. An error before it keeps its own message.
        if (nul_ != std::string_view::npos && position > nul_) return fail(where, nulFailure());
        // A number beyond a double's range is refused by the parser itself.
        if (error.id == 406) return fail(where, token + " is beyond the range of double");
        // "[json.exception.parse_error.101] parse error at ...": the part after the bracket.
        const std::string what = error.what();
        const size_t bracket = what.find("] ");
        return fail(where, bracket == std::string::npos ? what : what.substr(bracket + 2));
    }

private:
    static constexpr size_t kLinearKeys = 16;
    struct Frame {
        // Points into root_. Adding to a container can move its contents, but insert() adds only
        // to the innermost one, so pointers to the open containers stay valid.
        Json* node;
        std::string key;     // an object's member being read
        size_t count = 0;    // an array's elements so far
        std::unique_ptr<std::unordered_set<std::string>> keys;  // a large object's keys
    };

    std::string nulFailure() const {
        return "byte " + std::to_string(nul_) + " is a NUL, which JSON text never holds";
    }

    // "[3].value.left": the element, then the place within it at depth.
    std::string path(size_t depth) const {
        std::string out = indexPath(index_);
        // An object adds the key being read, an array its count, which is the index of the element
        // in progress. Between members the key is empty and adds nothing.
        for (size_t i = 0; i < depth; ++i)
            if (!frames_[i].node->is_object())
                out += indexPath(frames_[i].count);
            else if (!frames_[i].key.empty())
                out += "." + frames_[i].key;
        return out;
    }

    // Every failure passes here: the member names of its path and the
    // parser's excerpts of the text come from the input.
    bool fail(const std::string& where, const std::string& what) {
        failure_ = printable(where.empty() ? what : where + ": " + what);
        return false;
    }
    bool refuse(const Problem& found, const std::string& where) { return fail(where + found->where, found->what); }
    bool duplicate(const std::string& key) {
        return fail(path(frames_.size() - 1), "has the member " + inQuotes(key) + " twice");
    }

    bool value(Json&& json) {
        if (!started_) return fail("", kNotAnArray);
        if (collecting_) {
            // The open element has the key "value", so the path gives "[3].value" and the
            // collector's problem adds the index, as in "[3].value[2]".
            if (auto found = collector_->add(json)) return refuse(found, path(frames_.size()));
            return true;
        }
        // A scalar straight in the top-level array is passed on as an element, and element()
        // refuses it as no object.
        if (frames_.empty()) {
            root_ = std::move(json);
            return done();
        }
        return insert(std::move(json));
    }

    // A value into the innermost container; opening: a container that stays
    // open, whose place is kept for the path until it closes.
    bool insert(Json&& json, bool opening = false) {
        Frame& frame = frames_.back();
        if (frame.node->is_object()) {
            // Straight onto the member list: the keys were checked above.
            auto& members = static_cast<Json::object_t::Container&>(frame.node->get_ref<Json::object_t&>());
            // The key is copied, not moved, because path() still needs it while a container opened
            // here is being filled.
            members.emplace_back(frame.key, std::move(json));
            if (!opening) frame.key.clear();
        } else {
            frame.node->push_back(std::move(json));
            ++frame.count;
        }
        return true;
    }

    bool open(Json&& container) {
        if (!started_) return fail("", kNotAnArray);
        if (collecting_) {
            // The empty container is offered for the sake of the message, as the element kind can
            // say what it needs. Both outcomes end the parse, so a collected vector holds scalars
            // only.
            if (auto found = collector_->add(container)) return refuse(found, path(frames_.size()));
            return fail(path(frames_.size()), "holds a value that is no element");
        }
        Json* node = nullptr;
        if (frames_.empty()) {
            root_ = std::move(container);
            node = &root_;
        } else {
            insert(std::move(container), true);
            Frame& parent = frames_.back();
            // The address is taken after the insertion, since the container to be filled is the
            // copy now inside its parent.
            node = parent.node->is_object() ? &parent.node->get_ref<Json::object_t&>().back().second
                                            : &parent.node->back();
            if (!parent.node->is_object()) --parent.count;  // counted when it closes
        }
        frames_.push_back(Frame{node, {}, 0, nullptr});
        return true;
    }

    bool close() {
        frames_.pop_back();
        if (!frames_.empty()) {
            // The parent moves on only now: its key is cleared or its count raised, so errors
            // inside the child were still placed under it.
            if (frames_.back().node->is_object())
                frames_.back().key.clear();
            else
                ++frames_.back().count;
            return true;
        }
        return done();
    }

    // The element in root_ is whole: pack it.
    bool done() {
        if (auto found = element(root_, std::move(collector_), buffers_, append_))
            return refuse(found, indexPath(index_));
        root_ = Json();
        collector_.reset();
        ++index_;
        return true;
    }

    static constexpr const char* kNotAnArray = "the input must be a JSON array of elements, as dump --json prints it";

    size_t nul_;
    std::optional<std::string> failure_;
    Buffers& buffers_;
    const Append& append_;
    bool started_ = false;
    bool finished_ = false;
    size_t index_ = 0;
    Json root_;
    std::vector<Frame> frames_;
    std::unique_ptr<Collector> collector_;
    bool collecting_ = false;
};

}  // namespace

std::optional<std::string> pack(std::string_view text, const Append& append) {
    Buffers buffers;
    for (const ObjectBuffer* buffer : {&buffers.canonical, &buffers.framed})
        if (!buffer->made()) return std::string("no buffer to build in: ") + buffer->made().name();
    Reader reader(text, buffers, append);
    Json::sax_parse(text, &reader);
    reader.finish();
    return reader.failure();
}

std::optional<std::string> pack(std::string_view text, ArchiveBuffer& archive) {
    return pack(text, [&](const ObjectBuffer& element) -> std::optional<std::string> {
        if (const Status appended = archive.append(element); !appended)
            return std::string("the element could not be added: ") + appended.name();
        return std::nullopt;
    });
}

}  // namespace dizarev::cli
