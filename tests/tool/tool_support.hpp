// Running the dizarev command line in-process, with its streams captured.
#pragma once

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

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace tool_testing
