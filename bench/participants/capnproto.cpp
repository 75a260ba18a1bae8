// Cap'n Proto: the generated code of objects.capnp (W3: a struct of one
// list; W5: one message of a list of objects), a new message per write whose
// first segment is of the message's size (one segment, read without far
// pointers, as its documentation advises when the size is known); the
// segments are the output, as they would go to writeMessage. Its reader
// checks every pointer as it follows it.
#include <capnp/message.h>
#include <capnp/serialize.h>

#include <memory>
#include <string>

#include "objects.capnp.h"
#include "workloads.hpp"

namespace bench {
namespace {

// Registers a write whose callable builds a new message on each run, so allocating and freeing the
// first segment belongs to the work. The words argument sizes that segment; write returns the
// number of segments, which is handed to keep.
template <class Write>
void addWrite(const char* workload, Work work, unsigned words, Write write, std::function<bool()> check) {
    add(workload, kCapnp, work, std::move(check), [words, write] {
        return [words, write] {
            capnp::MallocMessageBuilder message(words);
            keep(write(message));
        };
    });
}

// ---- W3, W4 -------------------------------------------------------------------------

constexpr unsigned kDoublesWords = kDoubles + 8;

// Copies the whole array in with one setValues call. A root pointer, the struct's one list pointer
// and one word per double make kDoubles + 2 words, which fit in the kDoubles + 8 of kDoublesWords,
// so the message stays in one segment and the result is 1.
size_t writeDoubles(capnp::MallocMessageBuilder& message) {
    const Doubles& d = doublesOf(kDoubles);
    message.initRoot<cp::Doubles>().setValues(kj::arrayPtr(d.values.data(), d.size()));
    return message.getSegmentsForOutput().size();
}

// Flattens the message into one array that owns its words. messageToFlatArray puts a segment table
// in front, which FlatArrayMessageReader expects to find there.
kj::Array<capnp::word> doublesMessage() {
    capnp::MallocMessageBuilder message(kDoublesWords);
    writeDoubles(message);
    return capnp::messageToFlatArray(message);
}

// The list reader points into words, so the values are copied out one by one while the message is
// alive. There is no status to return: Cap'n Proto reports a malformed message by raising an
// exception, so reaching the end means success.
bool readDoubles(const kj::Array<capnp::word>& words, std::vector<double>& out) {
    capnp::FlatArrayMessageReader reader(words.asPtr());
    const auto values = reader.getRoot<cp::Doubles>().getValues();
    // A vector that already has this size is not reallocated, so repeated reads into the same out
    // reuse its storage.
    out.resize(values.size());
    for (unsigned i = 0; i < values.size(); ++i) out[i] = values[i];
    return true;
}

// Keeps the encoded message and the output vector together between reads. It can be moved but not
// copied, because kj::Array is move-only.
struct DoublesInput {
    kj::Array<capnp::word> words;
    std::vector<double> out;
    bool holds() const { return out == doublesOf(kDoubles).values; }
};

// ---- W5 -----------------------------------------------------------------------------

constexpr unsigned kObjectWords = 152 * kObjects / 8;

// Fills the list in place: the builders write straight into the message, and initRect, initPair
// and setInts each take further words from the segment. kObjectWords allows 152 / 8 = 19 words an
// object; should the objects need more, a second segment would appear and the returned count would
// be 2.
size_t writeObjects(capnp::MallocMessageBuilder& message) {
    // The list's length is fixed here, as a Cap'n Proto list cannot grow once it is initialised.
    auto list = message.initRoot<cp::Objects>().initObjects(kObjects);
    for (size_t i = 0; i < static_cast<size_t>(kObjects); ++i) {
        const Object& o = objects()[i];
        cp::Object::Builder x = list[static_cast<unsigned>(i)];
        cp::Rect::Builder rect = x.initRect();
        rect.setLeft(o.rect.left);
        rect.setTop(o.rect.top);
        rect.setRight(o.rect.right);
        rect.setBottom(o.rect.bottom);
        cp::Pair::Builder pair = x.initPair();
        pair.setFirst(o.pair.first);
        pair.setSecond(o.pair.second);
        x.setFlag(o.flag != 0);
        x.setInts(kj::arrayPtr(o.ints, Object::kInts));
    }
    return message.getSegmentsForOutput().size();
}

// Built on the first call and then shared by the reads, the write check and the size report, so
// all of them see the same bytes.
const kj::Array<capnp::word>& objectWords() {
    static const kj::Array<capnp::word> made = [] {
        capnp::MallocMessageBuilder message(kObjectWords);
        writeObjects(message);
        return capnp::messageToFlatArray(message);
    }();
    return made;
}

// The default traversal limit (64 MiB of words) holds the whole message.
struct ObjectRead {
    // Reused for each object, so each(o) sees values that the next step of the loop overwrites; a
    // callback that needs them later must copy them.
    ReadObject o;
    template <class Each>
    int64_t operator()(Each each) {
        capnp::FlatArrayMessageReader reader(objectWords().asPtr());
        const auto all = reader.getRoot<cp::Objects>().getObjects();
        // A wrong list length counts as one failure, and the loop still visits whatever objects
        // are there.
        int64_t failures = all.size() != kObjects;
        for (cp::Object::Reader x : all) {
            const cp::Rect::Reader rect = x.getRect();
            const cp::Pair::Reader pair = x.getPair();
            o.rect = {rect.getLeft(), rect.getTop(), rect.getRight(), rect.getBottom()};
            o.pair = {pair.getFirst(), pair.getSecond()};
            o.flag = x.getFlag();
            const auto ints = x.getInts();
            o.ints.resize(ints.size());
            for (unsigned j = 0; j < ints.size(); ++j) o.ints[j] = ints[j];
            each(o);
        }
        return failures;
    }
};

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    // The check insists on exactly one segment, which fails if kDoublesWords becomes too small for
    // the message, and then compares the doubles read back with the source.
    addWrite("W3", kW3Work, kDoublesWords, writeDoubles, [] {
        capnp::MallocMessageBuilder message(kDoublesWords);
        if (writeDoubles(message) != 1) return false;
        std::vector<double> out;
        return readDoubles(capnp::messageToFlatArray(message), out) && out == doublesOf(kDoubles).values;
    });
    addW4(kCapnp, [] { return std::make_unique<DoublesInput>(DoublesInput{doublesMessage(), {}}); },
          [](DoublesInput& in) { return readDoubles(in.words, in.out); });

    // Two writes of the same objects must give identical bytes, segment table included, before the
    // shared message is read back object by object.
    addWrite("W5 write", kW5Work, kObjectWords, writeObjects, [] {
        capnp::MallocMessageBuilder message(kObjectWords);
        if (writeObjects(message) != 1) return false;
        return capnp::messageToFlatArray(message).asBytes() == objectWords().asBytes() && readsBack(ObjectRead{});
    });
    addW5Read(kCapnp, [] { return std::make_unique<ObjectRead>(); });
    // The reported size is that of the flat array, so it counts the segment table as well as the
    // message.
    addObjectBytes(kCapnp, [] { return objectWords().asBytes().size(); });
    return true;
}();

}  // namespace
}  // namespace bench
