// dump: the elements of an archive, as JSON objects (which pack turns back
// into the same bytes) and as lines for people, printed element by element.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace dizarev::cli {

// Where printing goes: text gathered in a buffer and written out in pieces,
// so that nothing the size of the archive's text is ever held. The first
// write that fails ends the printing; its reason is kept.
class Sink {
public:
    explicit Sink(std::ostream& out) : out_(out) {}
    std::string& text() noexcept { return text_; }
    // Writes the text held once it passes a piece; false once a write failed.
    bool spill() { return text_.size() < kPiece ? ok_ : flush(); }
    // Writes all the text held and flushes the stream; false once a write failed.
    bool flush();
    // Writes the text held, then bytes, and flushes; false once a write failed.
    bool put(std::span<const uint8_t> bytes);
    bool ok() const noexcept { return ok_; }
    // The errno of the failed write, 0 when the stream set none.
    int reason() const noexcept { return reason_; }

private:
    static constexpr size_t kPiece = size_t{1} << 16;
    std::ostream& out_;
    std::string text_;
    bool ok_ = true;
    int reason_ = 0;
};

struct Form {
    bool json = false;  // JSON, one element a line; otherwise lines for people
    bool all = false;   // lines: long vectors and payloads whole, not cut short
};

struct ElementAt;
using ElementCallback = std::function<int32_t(const ElementAt&)>;
// Calls its callback for each element, in order, and stops at its first
// negative status: 0 when the elements ran out at the end of a sound
// archive, 1 when they stopped at a fault that the caller tells, or the
// negative status that ended them.
using Walk = std::function<int32_t(const ElementCallback&)>;

// Prints the elements walk gives: the header line or "[" first, then one
// element a line, closing the JSON array only when the walk ends sound. Its
// status; 0 when printing stopped at a failed write (see sink.ok()).
int32_t dumpElements(const Walk& walk, const Form& form, Sink& sink);

// Prints the elements of archive that lie before position `end` (all of
// them for an archive that verifyArchive found sound; those before the fault
// otherwise): the header line or "[" first, then one element a line. The
// JSON array is closed only when whole is set, so that a dump cut short by a
// fault never reads as whole. A negative status when the library failed;
// printing also stops at the first failed write (see sink.ok()).
int32_t dumpElements(std::span<const uint8_t> archive, int32_t end, bool whole, const Form& form, Sink& sink);

// The whole dump of an archive that verifyArchive found sound, in out.
int32_t dumpToString(std::span<const uint8_t> archive, const Form& form, std::string& out);

}  // namespace dizarev::cli
