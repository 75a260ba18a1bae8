// Bytes after the magic that verification accepts or refuses, and where it
// places the fault: the verification tests' table, which the differential
// test also reads every way.
#pragma once

#include <cstdint>

#include "dizarev.h"

namespace testing_support {

struct VerifyCase {
    const char* name;
    // Hex text, each 32-bit word low byte first: a tag word, a length word that counts its own
    // 8-byte header, then the payload. "09 00 00 80 09 00 00 00 01" is tag word 0x80000009, length
    // 9 and one payload byte.
    const char* elements;  // bytes after the magic
    int32_t status;
    // Counted from the first element, so the magic's 4 bytes are not in it. The verification tests
    // compare it only when status is not 0.
    int32_t badPosition;
};

// A vector32s of 2 takes 8 + 4 + 2 * 4 = 20 bytes (0x14), so a count of 3 at that length is a
// fault. The count 0x20000000 times 8 is 2^32, which 32-bit arithmetic would wrap to 0 and so let
// pass. In the last two rows a sound element of 9 bytes comes first, which puts the fault at 9.
inline const VerifyCase kVerifyCases[] = {
    {"empty archive", "", 0, 0},
    {"bool", "09 00 00 80 09 00 00 00 01", 0, 0},
    {"bool with a longer length word", "09 00 00 80 0C 00 00 00 01 00 00 00", 0, 0},
    {"empty vector8", "41 00 00 80 0C 00 00 00 00 00 00 00", 0, 0},
    {"vector32s of 2", "42 00 00 80 14 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00", 0, 0},
    {"caller's tag, any payload", "77 00 00 00 0A 00 00 00 AA BB", 0, 0},
    {"reference bit: framing only", "09 80 00 80 08 00 00 00", 0, 0},
    {"unknown tag in a known group", "0A 00 00 80 08 00 00 00", 0, 0},
    {"high bits do not hide a known tag", "09 00 01 00 08 00 00 00", qarca_elementMalformed, 0},
    {"truncated header", "09 00 00 80 09 00", qarca_elementMalformed, 0},
    {"length word below 8", "77 00 00 00 07 00 00 00", qarca_elementMalformed, 0},
    {"length word of 0", "77 00 00 00 00 00 00 00", qarca_elementMalformed, 0},
    {"length word past the end", "77 00 00 00 10 00 00 00 00", qarca_elementMalformed, 0},
    {"length word near 2^32", "77 00 00 00 FC FF FF FF", qarca_elementMalformed, 0},
    {"bool without its byte", "09 00 00 80 08 00 00 00", qarca_elementMalformed, 0},
    {"double one byte short", "08 00 00 80 0F 00 00 00 00 00 00 00 00 00 F0", qarca_elementMalformed, 0},
    {"rectD one byte short",
     "24 00 00 80 27 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
     " 00 00",
     qarca_elementMalformed, 0},
    {"vector without its count", "42 00 00 80 0A 00 00 00 00 00", qarca_elementMalformed, 0},
    {"vector count below 0", "41 00 00 80 0C 00 00 00 FF FF FF FF", qarca_elementMalformed, 0},
    {"vector count past its element", "42 00 00 80 14 00 00 00 03 00 00 00 01 00 00 00 02 00 00 00",
     qarca_elementMalformed, 0},
    {"vector count that overflows when multiplied", "43 00 00 80 0C 00 00 00 00 00 00 20", qarca_elementMalformed, 0},
    {"second element at fault", "09 00 00 80 09 00 00 00 01 09 00 00 80 08 00 00 00", qarca_elementMalformed, 9},
    {"trailing bytes shorter than a header", "09 00 00 80 09 00 00 00 01 00 00", qarca_elementMalformed, 9},
};

}  // namespace testing_support
