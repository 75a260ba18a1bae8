#include "dump.hpp"

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <sstream>

#include "archive_walk.hpp"
#include "dizarev.hpp"
#include "element_types.hpp"
#include "format.hpp"
#include "hex.hpp"
#include "save_buffers.hpp"
#include "values.hpp"

namespace dizarev::cli {

bool Sink::flush() { return put({}); }

// The first failure is final: later calls return at once, so reason_ stays that of the write that
// failed. errno is zeroed first so that an older error is not taken for this one.
bool Sink::put(std::span<const uint8_t> bytes) {
    if (!ok_) return false;
    errno = 0;
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    text_.clear();
    if (!out_) {
        ok_ = false;
        reason_ = errno;
    }
    return ok_;
}

namespace {

constexpr size_t kHeader = format::kHeaderSize;
constexpr size_t kNumberWidth = 8;
constexpr size_t kTypeWidth = 18;
constexpr size_t kShownElements = 8;
constexpr size_t kShownBytes = 16;
// Hex is written this many bytes at a time, so that a long payload is never
// held as text whole.
constexpr size_t kHexPiece = size_t{1} << 14;
// A vector's elements are taken this many at a time.
constexpr size_t kBatch = 2048;

// Text longer than width is kept whole and pushes the line out.
void padLeft(const std::string& text, size_t width, std::string& out) {
    out.append(width > text.size() ? width - text.size() : 0, ' ');
    out += text;
}

// What the bytes of a typed element hold beyond the library's own encoding
// of its value.
struct Extras {
    // -1 means nothing to report, as it lies outside the 0 to 255 of a byte.
    int byte = -1;  // a q_Bool byte other than 00 and 01
    bool preamble = false;
    std::span<const uint8_t> trailing;
};

class Printer {
public:
    Printer(const Form& form, Sink& sink) : form_(form), sink_(sink) {}

    void open() { sink_.text() += form_.json ? "[" : "position   length  type               value\n"; }
    // A whole array without elements reads [] because the bracket follows directly. A dump that is
    // not whole only has its last line ended.
    void close(bool whole) {
        if (!form_.json) return;
        if (whole)
            sink_.text() += printed_ ? "\n]\n" : "]\n";
        else if (printed_)
            sink_.text() += '\n';
    }

    // Starts an element's line, up to where its value goes.
    void begin(const ElementAt& element, const std::string& type, bool typed) {
        std::string& out = sink_.text();
        start(element.position, element.length);
        if (form_.json) {
            out += typed ? ",\"type\":\"" : ",\"tag\":";
            out += type;
            out += typed ? "\",\"value\":" : "";
        } else {
            column(type);
        }
    }

    // Closes what begin opened. In JSON the extras follow the value as members of the same object,
    // so the value must be complete by now.
    void end(const ElementAt& element, const Extras& extras) {
        std::string& out = sink_.text();
        if (extras.byte >= 0) {
            out += form_.json ? ",\"byte\":" : "  byte ";
            out += form_.json ? std::to_string(extras.byte) : prefixedHex(static_cast<uint64_t>(extras.byte), 2);
        }
        if (extras.preamble) preamble(element);
        if (!extras.trailing.empty()) {
            out += form_.json ? ",\"trailing\":" : "  trailing ";
            bytes(extras.trailing);
        }
        out += form_.json ? "}" : "\n";
    }

    // An element of any other tag, or with its reference bit set.
    void raw(const ElementAt& element) {
        tagged(element);
        const bool otherBits = hasOtherBits(element);
        if (otherBits && form_.json) preamble(element);
        sink_.text() += form_.json ? ",\"payload\":" : "";
        bytes(element.bytes.subspan(kHeader));
        if (otherBits && !form_.json) preamble(element);
        sink_.text() += form_.json ? "}" : "\n";
    }

    // A caller element whose payload is shown as what it holds: its line
    // (JSON: the object up to its "elements" array), then its pieces one
    // level in, until closeNested.
    void openNested(const ElementAt& element, size_t elements, size_t raws) {
        std::string& out = sink_.text();
        tagged(element);
        const bool otherBits = hasOtherBits(element);
        if (form_.json) {
            if (otherBits) preamble(element);
            out += ",\"elements\":[";
        } else {
            appendDecimal(element.bytes.size() - kHeader, out);
            out += " bytes: ";
            appendDecimal(elements, out);
            out += elements == 1 ? " element" : " elements";
            if (raws > 0) {
                out += ", ";
                appendDecimal(raws, out);
                out += raws == 1 ? " raw run" : " raw runs";
            }
            if (otherBits) preamble(element);
            out += '\n';
        }
        ++depth_;
        first_ = true;
    }
    void closeNested() {
        --depth_;
        if (form_.json) sink_.text() += "]}";
    }

    // Bytes between the elements of a payload.
    void rawRun(int64_t position, std::span<const uint8_t> run) {
        start(position, run.size(), false);
        if (form_.json)
            sink_.text() += ",\"raw\":";
        else
            column("raw");
        bytes(run);
        sink_.text() += form_.json ? "}" : "\n";
    }

    template <class Kind>
    void value(const Kind& kind, const typename Kind::Value& value) {
        if (form_.json)
            appendJson(kind, value, sink_.text());
        else
            appendText(kind, value, sink_.text());
    }

    // A vector's elements, taken one by one from view (on its count).
    template <class Kind>
    int32_t vector(const Kind& kind, qarca_archiveObjectLoad& view) {
        std::string& out = sink_.text();
        q_Int32 count = 0;
        if (const int32_t status = qarca_archiveObjectLoad_popFront_q_Int32(&view, &count); status < 0) return status;
        const size_t shown = form_.json || form_.all ? static_cast<size_t>(count)
                                                     : std::min(static_cast<size_t>(count), kShownElements);
        if (form_.json) {
            out += '[';
        } else {
            out += '[';
            appendDecimal(count, out);
            // An empty vector reads [0]; one with elements has the colon and then a space before
            // each element.
            if (count > 0) out += ':';
        }
        const uint8_t* first = view.cursor;
        typename Kind::Stored batch[kBatch];
        // Elements pass through a fixed array, so memory does not grow with the count: 5000 shown
        // elements go in batches of 2048, 2048 and 904, with a chance to write out after each.
        for (size_t i = 0; i < shown;) {
            const size_t taken = std::min(kBatch, shown - i);
            if (const int32_t status = Kind::popFront(&view, batch, static_cast<int32_t>(taken)); status < 0)
                return status;
            for (size_t j = 0; j < taken; ++j, ++i) {
                if (form_.json) {
                    if (i) out += ',';
                    appendJson(typename Kind::Element{}, batch[j], out);
                } else {
                    out += ' ';
                    appendElementText(kind, batch[j], out);
                }
            }
            // A failed write is not a library failure, hence 0. The Sink remembers it, and the
            // walk ends at the spill that follows the element.
            if (!sink_.spill()) return 0;
        }
        // Only the short form gets here, with shown at 8, so the division below is never by zero.
        // For 100 elements whose first 8 took 32 bytes, the cursor moves 32 / 8 * 92 = 368 bytes.
        // It has to end behind the vector, since typedElement counts trailing bytes from there.
        if (shown < static_cast<size_t>(count)) {
            // The rest are not shown: the view moves past them by the size
            // the first one took.
            view.cursor += (view.cursor - first) / static_cast<std::ptrdiff_t>(shown) *
                           static_cast<std::ptrdiff_t>(static_cast<size_t>(count) - shown);
            out += " ... ";
            appendDecimal(static_cast<size_t>(count) - shown, out);
            out += " more";
        }
        out += ']';
        return 0;
    }

private:
    // An object's or a line's start: the position and the length (which a
    // raw run's object leaves out). In JSON a comma parts it from the one
    // before it: a line apart at the top level, none within an array.
    void start(int64_t position, uint64_t length, bool element = true) {
        std::string& out = sink_.text();
        if (form_.json) {
            if (depth_ == 0)
                out += printed_ ? ",\n" : "\n";
            else if (!first_)
                out += ',';
            out += "{\"position\":";
            appendDecimal(position, out);
            if (element) {
                out += ",\"length\":";
                appendDecimal(length, out);
            }
        } else {
            padLeft(std::to_string(position), kNumberWidth, out);
            out += ' ';
            padLeft(std::to_string(length), kNumberWidth, out);
            out += "  ";
        }
        printed_ = true;
        first_ = false;
    }
    // Lines: the type column, one step in for each level of nesting.
    void column(const std::string& type) {
        std::string& out = sink_.text();
        const size_t indent = 2 * static_cast<size_t>(depth_);
        out.append(indent, ' ');
        out += type;
        out.append(kTypeWidth > indent + type.size() ? kTypeWidth - indent - type.size() : 0, ' ');
        out += ' ';
    }
    // The start of an element of a tag the table does not type.
    void tagged(const ElementAt& element) {
        std::string type;
        if (form_.json) {
            type = std::to_string(element.tag);
            if (!element.byValue) type += ",\"reference\":true";
        } else {
            type = std::string(element.byValue ? "" : "ref ") + "tag " + prefixedHex(element.tag, 4);
        }
        begin(element, type, false);
    }
    static bool hasOtherBits(const ElementAt& element) {
        return element.preamble >> 16 != format::kByValueBit >> 16;
    }
    void preamble(const ElementAt& element) {
        sink_.text() += form_.json ? ",\"preamble\":\"" : "  preamble ";
        sink_.text() += prefixedHex(element.preamble, 8);
        if (form_.json) sink_.text() += '"';
    }

    // "0102ff" in JSON; "3 bytes: 01 02 FF" in lines, cut short unless all.
    void bytes(std::span<const uint8_t> bytes) {
        std::string& out = sink_.text();
        if (!form_.json) {
            appendDecimal(bytes.size(), out);
            out += bytes.size() == 1 ? " byte" : " bytes";
            if (bytes.empty()) return;
            out += ": ";
            if (!form_.all) {
                out += spacedHex(bytes, kShownBytes);
                return;
            }
        } else {
            out += '"';
        }
        // Every piece but the first needs a space before it in lines, because spacedHex puts
        // spaces only between the bytes of one call.
        for (size_t at = 0; at < bytes.size() && sink_.spill(); at += kHexPiece) {
            const auto piece = bytes.subspan(at, std::min(kHexPiece, bytes.size() - at));
            if (form_.json) {
                out += compactHex(piece);
            } else {
                if (at) out += ' ';
                out += spacedHex(piece, piece.size());
            }
        }
        if (form_.json) out += '"';
    }

    const Form& form_;
    Sink& sink_;
    bool printed_ = false;
    int depth_ = 0;      // levels of nesting the next piece stands in
    bool first_ = true;  // the next piece opens its array
};

// The library's own encoding of values, in one buffer emptied for each.
class Canonical {
public:
    Status made() const noexcept { return save_.made(); }
    // The bytes of the element that type's save writes for value.
    template <class Type>
    Result<std::span<const uint8_t>> of(const Type& type, const typename Type::Value& value) {
        if (const Status emptied = save_.clear(); !emptied) return emptied;
        if (const int32_t saved = type.save(save_.get(), &value); saved < 0) return Status(saved);
        return save_.bytes();
    }

private:
    ObjectBuffer save_;
};

// A by-value element of a type of the table. 1 when it is printed so; 0
// when its value does not account for its bytes (it is then printed as tag
// and payload); the status of a library call that failed.
template <class Type>
int32_t typedElement(const Type& type, const ElementAt& element, Canonical& canonical, Printer& printer) {
    using Kind = typename Type::Kind;
    Extras extras;
    // The reference bit is clear and the tag matches by now, so a difference can only lie in bits
    // 16 to 31.
    extras.preamble = element.preamble != (format::kByValueBit | type.tag);
    if constexpr (isVector<Kind>) {
        // A vector is read straight from the archive instead of being loaded whole. The view
        // starts behind the 8-byte header, on the count that Printer::vector takes first.
        qarca_archiveObjectLoad view{element.view.begin, element.view.cursor + kHeader};
        printer.begin(element, type.name, true);
        if (const int32_t status = printer.vector(type.kind, view); status < 0) return status;
        extras.trailing = element.bytes.subspan(static_cast<size_t>(view.cursor - element.bytes.data()));
    } else {
        typename Type::Value value{};
        qarca_archiveObjectLoad view = element.view;
        // Load and save work as a round trip: what the save writes for the loaded value is what
        // the element should hold. Nothing is printed until the comparison is done, because a
        // return of 0 makes the caller print the element afresh with raw.
        if (const int32_t loaded = type.load(&view, &value); loaded < 0) return loaded;
        const auto written = canonical.of(type, value);
        if (!written) return written.status().code();
        if (written->size() < kHeader || written->size() > element.bytes.size()) return 0;
        // Headers are left out, as a differing preamble is reported on its own and trailing bytes
        // change the length. If the save writes 12 bytes for an element of 16, bytes 8 to 11 are
        // compared and 12 to 15 become trailing.
        const auto payload = element.bytes.subspan(kHeader, written->size() - kHeader);
        const auto expected = written->subspan(kHeader);
        size_t skipped = 0;
        if constexpr (std::is_same_v<Kind, Boolean>) {
            // A byte of 02 loads as true and is saved as 01. It is kept in extras and skipped in
            // the comparison, so the element still prints as a q_Bool with its odd byte beside it.
            if (payload[0] != expected[0]) extras.byte = payload[0];
            skipped = extras.byte >= 0 ? 1 : 0;
        }
        if (!std::equal(payload.begin() + skipped, payload.end(), expected.begin() + skipped)) return 0;
        printer.begin(element, type.name, true);
        printer.value(type.kind, value);
        extras.trailing = element.bytes.subspan(written->size());
    }
    printer.end(element, extras);
    return 1;
}

// An element as a type of the table when its value accounts for its bytes:
// 1, or 0 when it is not; the status of a library call that failed. Kept
// apart from printElement, so that a vector's batch takes no room in each
// level of its recursion.
[[gnu::noinline]] int32_t printTyped(const ElementAt& element, Canonical& canonical, Printer& printer) {
    int32_t described = 0;
    if (element.byValue)
        visitElementTypeByTag(element.tag, [&](const auto& type) {
            described = typedElement(type, element, canonical, printer);
        });
    return described;
}

// An element at depth levels of nesting: as its type; a caller element by
// value, above the deepest level, whose payload holds any element that
// a PieceFinder takes, as those elements (each printed so in turn) and the
// raw bytes between them; any other as tag and payload. Its status; a failed
// write ends it with -1 (the caller tells it from the sink).
int32_t printElement(const ElementAt& element, int depth, Canonical& canonical, Printer& printer, Sink& sink) {
    const int32_t described = printTyped(element, canonical, printer);
    if (described < 0) return described;
    if (described == 0) {
        const auto payload = element.bytes.subspan(kHeader);
        size_t elements = 0;
        size_t raws = 0;
        if (element.byValue && depth < kDeepestNesting && codec::findElement(element.tag) == nullptr)
            forEachPiece(payload, [&](size_t, size_t, bool isElement) {
                ++(isElement ? elements : raws);
                return 0;
            });
        if (elements == 0) {
            printer.raw(element);
        } else {
            printer.openNested(element, elements, raws);
            const int32_t status = forEachPiece(payload, [&](size_t at, size_t size, bool isElement) -> int32_t {
                const int64_t position = element.position + static_cast<int64_t>(kHeader + at);
                if (!isElement) {
                    printer.rawRun(position, payload.subspan(at, size));
                    return sink.spill() ? 0 : -1;
                }
                ElementAt nested{};
                const qarca_archiveObjectLoad view{payload.data() + at, payload.data() + at};
                if (const int32_t read = elementAt(view, position, nested); read < 0) return read;
                return printElement(nested, depth + 1, canonical, printer, sink);
            });
            if (status < 0) return status;
            printer.closeNested();
        }
    }
    return sink.spill() ? 0 : -1;
}

}  // namespace

int32_t dumpElements(const Walk& walk, const Form& form, Sink& sink) {
    Printer printer(form, sink);
    printer.open();
    Canonical canonical;
    if (!canonical.made()) return canonical.made().code();
    const int32_t status = walk([&](const ElementAt& element) -> int32_t {
        return printElement(element, 0, canonical, printer, sink);
    });
    if (status < 0 && !sink.ok()) return 0;
    if (status >= 0) printer.close(status == 0);
    return status;
}

int32_t dumpElements(std::span<const uint8_t> archive, int32_t end, bool whole, const Form& form, Sink& sink) {
    const int32_t status = dumpElements(
        [&](const ElementCallback& onElement) {
            const int32_t walked = walkArchive(archive, end, onElement);
            return walked >= 0 && !whole ? 1 : walked;
        },
        form, sink);
    return status > 0 ? 0 : status;
}

// The archive must hold at least the magic, whose size is taken off to get the end position. On a
// negative status out still receives what was printed before it.
int32_t dumpToString(std::span<const uint8_t> archive, const Form& form, std::string& out) {
    std::ostringstream stream;
    Sink sink(stream);
    const int32_t status =
        dumpElements(archive, static_cast<int32_t>(archive.size() - format::kMagicSize), true, form, sink);
    sink.flush();
    out = stream.str();
    return status;
}

}  // namespace dizarev::cli
