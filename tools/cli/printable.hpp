// Text of the input (JSON member names and strings, file names, arguments)
// as the tool's messages show it: with no character that a terminal would
// take for a command (an escape sequence, a bell, a C1 CSI).
#pragma once

#include <string>
#include <string_view>

namespace dizarev::cli {

// text with its control characters escaped as JSON escapes them (\n, \t,
// \u001b): C0, DEL and C1 (U+0080 to U+009F, written in UTF-8), and any byte
// that is not part of well-formed UTF-8 as \xHH. Everything else, a
// backslash too, as it is.
std::string printable(std::string_view text);

// text as a JSON string, in quotes, with DEL and C1 escaped too: how a
// message quotes a member name, a type name or a string of the input.
std::string inQuotes(std::string_view text);

}  // namespace dizarev::cli
