// flatbuffers: the generated code of objects.fbs (W3: a table of one
// vector; W5: a vector of tables whose rectangle and pair are structs,
// stored inline), one builder kept and cleared between writes as its
// documentation advises for speed. Reads trust the bytes, or run its
// Verifier first ("flatbuffers verified").
#include <flatbuffers/flatbuffers.h>

#include <memory>
#include <string>

#include "objects_generated.h"
#include "workloads.hpp"

namespace bench {
namespace {

// Makes an owned copy, needed wherever the bytes must outlive the builder they lie in or its next
// write.
std::vector<uint8_t> copyOf(flatbuffers::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// ---- W3, W4 -------------------------------------------------------------------------

struct DoublesWriter {
    flatbuffers::FlatBufferBuilder builder;
    flatbuffers::span<const uint8_t> write() {
        const Doubles& d = doublesOf(kDoubles);
        // Has to come first, since a finished builder must be cleared before it can build again.
        // On the next line the vector is complete before the table is begun, as flatbuffers does
        // not allow a vector to be created while a table is open.
        builder.Clear();
        builder.Finish(fb::CreateDoubles(builder, builder.CreateVector(d.values)));
        return flatbuffers::span<const uint8_t>(builder.GetBufferPointer(), builder.GetSize());
    }
};

// The reader copies the vector out.
bool readDoubles(const std::vector<uint8_t>& bytes, bool verify, std::vector<double>& out) {
    if (verify) {
        // The null argument means that no file identifier is expected. Without this step the
        // offsets in the bytes are followed unchecked.
        flatbuffers::Verifier verifier(bytes.data(), bytes.size());
        if (!verifier.VerifyBuffer<fb::Doubles>(nullptr)) return false;
    }
    const flatbuffers::Vector<double>* values = flatbuffers::GetRoot<fb::Doubles>(bytes.data())->values();
    // The accessor gives null when the field is absent from the table, so this is tested even
    // after verification.
    if (values == nullptr) return false;
    out.resize(values->size());
    // Copies the stored doubles as they lie, 8 bytes each. flatbuffers stores them in
    // little-endian order, so the machine has to use that order as well.
    std::memcpy(out.data(), values->data(), 8 * out.size());
    return true;
}

// Owns its bytes, so it does not depend on the builder that wrote them. The order of the members
// matters to the braced initialisation at registration.
struct DoublesInput {
    std::vector<uint8_t> bytes;
    bool verify = false;
    std::vector<double> out;
    bool holds() const { return out == doublesOf(kDoubles).values; }
};

// ---- W5 -----------------------------------------------------------------------------

// The caller's list of the objects' offsets is kept too.
struct ObjectWriter {
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<fb::Object>> offsets;
    // The finished buffer, valid until the next write.
    flatbuffers::span<const uint8_t> write() {
        // Clearing the builder makes the old offsets meaningless, so both are emptied together.
        // The reserve only allocates while the list is still too small.
        builder.Clear();
        offsets.clear();
        offsets.reserve(kObjects);
        for (const Object& o : objects()) {
            const fb::Rect rect(o.rect.left, o.rect.top, o.rect.right, o.rect.bottom);
            const fb::Pair pair(o.pair.first, o.pair.second);
            // The ints are written while the arguments are evaluated, before the object's table is
            // begun. The rectangle and pair are copied into the table, so locals are enough.
            offsets.push_back(
                fb::CreateObject(builder, &rect, &pair, o.flag != 0, builder.CreateVector(o.ints, Object::kInts)));
        }
        // An offset can only point to something already written, so the list of objects comes
        // after all of them and the root table last.
        builder.Finish(fb::CreateObjects(builder, builder.CreateVector(offsets)));
        return flatbuffers::span<const uint8_t>(builder.GetBufferPointer(), builder.GetSize());
    }
};

const std::vector<uint8_t>& objectBytes() {
    static const std::vector<uint8_t> made = [] {
        // The writer is local and takes its buffer with it, hence the copy.
        ObjectWriter writer;
        return copyOf(writer.write());
    }();
    return made;
}

bool readObject(const fb::Object* x, ReadObject& o) {
    const fb::Rect* rect = x->rect();
    const fb::Pair* pair = x->pair();
    const flatbuffers::Vector<int32_t>* ints = x->ints();
    // Any of the three may be absent from a table. Then o keeps what it held before and the object
    // counts as failed.
    if (rect == nullptr || pair == nullptr || ints == nullptr) return false;
    o.rect = {rect->left(), rect->top(), rect->right(), rect->bottom()};
    o.pair = {pair->first(), pair->second()};
    o.flag = x->flag();
    o.ints.assign(ints->begin(), ints->end());
    return true;
}

struct ObjectRead {
    explicit ObjectRead(bool verifying = false) : verify(verifying) {}
    bool verify;
    ReadObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = objectBytes();
        if (verify) {
            flatbuffers::Verifier verifier(bytes.data(), bytes.size());
            // Bytes that fail verification are not followed at all; the result counts every object
            // as failed.
            if (!fb::VerifyObjectsBuffer(verifier)) return kObjects;
        }
        const flatbuffers::Vector<flatbuffers::Offset<fb::Object>>* all = fb::GetObjects(bytes.data())->objects();
        if (all == nullptr) return kObjects;
        // A wrong number of objects is one failure, whatever the difference: one object short with
        // the rest good gives 1. The loop follows the stored number and not kObjects.
        int64_t failures = all->size() != kObjects;
        for (const fb::Object* x : *all) {
            failures += !readObject(x, o);
            each(o);
        }
        return failures;
    }
};

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    add("W3", kFlatbuffers, kW3Work,
        [] {
            DoublesWriter writer;
            std::vector<double> out;
            // There is no reference archive for this format, so the check is a verified round trip
            // back to the source's doubles.
            return readDoubles(copyOf(writer.write()), true, out) && out == doublesOf(kDoubles).values;
        },
        [] {
            auto writer = std::make_shared<DoublesWriter>();
            return [writer] { keep(writer->write().size()); };
        });
    for (const bool verify : {false, true}) {
        addW4(verify ? kFlatbuffersVerified : kFlatbuffers,
              [verify] {
                  DoublesWriter writer;
                  // The writer ends with this lambda, so the input takes a copy of the bytes.
                  return std::make_unique<DoublesInput>(DoublesInput{copyOf(writer.write()), verify, {}});
              },
              [](DoublesInput& in) { return readDoubles(in.bytes, in.verify, in.out); });
    }

    add("W5 write", kFlatbuffers, kW5Work,
        [] {
            ObjectWriter writer;
            writer.write();  // twice: a kept builder writes the same bytes again
            // The second write is compared with the first write of another builder, so leftovers
            // from an earlier write would show. A verified read then checks the contents.
            return copyOf(writer.write()) == objectBytes() && readsBack(ObjectRead(true));
        },
        [] {
            // The builder lives as long as the returned lambda, so later writes can use the memory
            // it already has.
            auto writer = std::make_shared<ObjectWriter>();
            return [writer] { keep(writer->write().size()); };
        });
    addW5Read(kFlatbuffers, [] { return std::make_unique<ObjectRead>(); });
    addW5Read(kFlatbuffersVerified, [] { return std::make_unique<ObjectRead>(true); });
    addObjectBytes(kFlatbuffers, [] { return objectBytes().size(); });
    return true;
}();

}  // namespace
}  // namespace bench
