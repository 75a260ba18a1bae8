// Running the dizarev command line in-process, with its streams captured.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app.hpp"
#include "test_support.hpp"

namespace tool_testing {

using testing_support::Bytes;
using testing_support::hex;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// dizarev args..., with input as its standard input.
inline Outcome runTool(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<const char*> argv{"dizarev"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = dizarev::cli::run(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return {status, out.str(), err.str()};
}

// The archive magic, then the elements written in hex.
inline Bytes archiveOf(const std::string& elements) { return hex("15 DA A3 BA " + elements); }

// Where text holds what a terminal would act on: a control character other
// than the newline (C0, DEL, or C1 in UTF-8), or a byte that is not part of
// well-formed UTF-8 (0x9B alone is CSI to an 8-bit terminal). npos if nowhere.
inline size_t controlCharacterIn(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = [&](size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
        const unsigned lead = byte(i);
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\n') || lead == 0x7F) return i;
            ++i;
            continue;
        }
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        uint32_t code = lead & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return i;
            code = code << 6 | (byte(i + k) & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (lead < 0xC2 || lead > 0xF4 || code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000) ||
            code < 0xA0)
            return i;
        i += length;
    }
    return std::string::npos;
}

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace tool_testing
