// What the peers need around them: owners for msgpack-c's buffers, and
// memory streams for cereal, whose archives read and write through
// std::istream and std::ostream.
#pragma once

#include <msgpack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <streambuf>
#include <vector>

namespace bench {

struct MsgpackBytes {
    msgpack_sbuffer sb;
    MsgpackBytes() { msgpack_sbuffer_init(&sb); }
    ~MsgpackBytes() { msgpack_sbuffer_destroy(&sb); }
    MsgpackBytes(const MsgpackBytes&) = delete;
    MsgpackBytes& operator=(const MsgpackBytes&) = delete;
};

struct MsgpackResult {
    msgpack_unpacked result;
    MsgpackResult() { msgpack_unpacked_init(&result); }
    ~MsgpackResult() { msgpack_unpacked_destroy(&result); }
    MsgpackResult(const MsgpackResult&) = delete;
    MsgpackResult& operator=(const MsgpackResult&) = delete;
};

struct MsgpackInput {
    MsgpackBytes bytes;
    MsgpackResult result;
};

// One array of doubles into the caller's vector, every element type-checked.
inline bool msgpackDoubles(const char* data, size_t size, msgpack_unpacked& result, std::vector<double>& out) {
    size_t offset = 0;
    if (msgpack_unpack_next(&result, data, size, &offset) != MSGPACK_UNPACK_SUCCESS ||
        result.data.type != MSGPACK_OBJECT_ARRAY)
        return false;
    const msgpack_object_array& a = result.data.via.array;
    out.resize(a.size);
    bool typed = true;
    for (uint32_t i = 0; i < a.size; ++i) {
        typed &= a.ptr[i].type == MSGPACK_OBJECT_FLOAT64;
        out[i] = a.ptr[i].via.f64;
    }
    return typed;
}

// Output into a buffer that grows geometrically with realloc, as the
// stand-in's byte vector grows (no zero-fill, and a copy only when realloc
// cannot grow in place): cereal's binary archive hands every value to sputn,
// which copies it into the put area.
class GrowingOutput : public std::streambuf {
public:
    GrowingOutput() { grow(4096); }
    ~GrowingOutput() override { std::free(storage_); }
    GrowingOutput(const GrowingOutput&) = delete;
    GrowingOutput& operator=(const GrowingOutput&) = delete;
    const char* data() const { return pbase(); }
    size_t size() const { return static_cast<size_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        grow(1);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (epptr() - pptr() < n) grow(static_cast<size_t>(n));
        std::memcpy(pptr(), s, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }

private:
    void grow(size_t more) {
        const size_t used = storage_ != nullptr ? size() : 0;
        const size_t capacity = std::max(capacity_ * 2, used + more);
        char* fresh = static_cast<char*>(std::realloc(storage_, capacity));
        if (fresh == nullptr) throw std::bad_alloc();
        storage_ = fresh;
        capacity_ = capacity;
        setp(storage_, storage_ + capacity_);
        pbump(static_cast<int>(used));
    }
    char* storage_ = nullptr;
    size_t capacity_ = 0;
};

// Input from bytes held elsewhere.
class MemoryInput : public std::streambuf {
public:
    MemoryInput(const void* data, size_t size) {
        char* first = const_cast<char*>(static_cast<const char*>(data));
        setg(first, first, first + size);
    }
    bool atEnd() const { return gptr() == egptr(); }

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const std::streamsize take = std::min<std::streamsize>(n, egptr() - gptr());
        std::memcpy(s, gptr(), static_cast<size_t>(take));
        gbump(static_cast<int>(take));
        return take;
    }
};

}  // namespace bench
