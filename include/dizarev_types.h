/** @file
 * dizarev: shared types and status codes.
 *
 * Every dizarev function returns an int32_t status. Zero or positive is
 * success, negative is failure: test the sign only. A failure of a service
 * (rodave, deduder) is passed on unchanged. On success a function returns the
 * non-negative status of the step its comment names (most often the last
 * service call it made), which need not be 0.
 */
#ifndef DIZAREV_TYPES_H
#define DIZAREV_TYPES_H

#include <stdint.h>
#if !defined(__cplusplus)
#  include <uchar.h>
#endif

#include "deduder.h"
#include "dizarev_version.h"
#include "rodave.h"

/* A static libdizarev (built with BUILD_SHARED_LIBS=OFF, whose package
 * defines DIZAREV_STATIC for its callers) marks nothing for export or import. */
#if defined(DIZAREV_STATIC)
#  define QARCA_API
#elif defined(_WIN32)
#  if defined(DIZAREV_BUILD)
#    define QARCA_API __declspec(dllexport)
#  else
#    define QARCA_API __declspec(dllimport)
#  endif
#else
#  define QARCA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes ----------------------------------------------------- */

/* These definitions are the one list of the library's statuses: the build
 * reads them (and rodave's qstd_status constants) to make the name table of
 * qarca_statusName, so a new status is added here and nowhere else. Each is
 * the int32_t of its bit pattern, spelled as a cast of C++'s own in C++, so
 * that callers built with -Wold-style-cast stay warning-free. */
/** @cond */
#ifdef __cplusplus
#  define QARCA_STATUS_(bits) (static_cast<int32_t>(bits))
#else
#  define QARCA_STATUS_(bits) ((int32_t)(bits))
#endif
/** @endcond */

/** A pointer that the rectangle mode needs is null; the registry could not be created. */
#define qarca_failure QARCA_STATUS_(0x80000000)
/** The element's reference bit is set: it is not stored by value. */
#define qarca_elementNotByValue QARCA_STATUS_(0x80000D82)
/** The element's type tag is not the one being loaded. */
#define qarca_elementTypeMismatch QARCA_STATUS_(0x80000D83)
/** Install into a registry slot that is already installed. */
#define qarca_registrySlotTaken QARCA_STATUS_(0x80000D85)
/** Lookup of a type index that has no installed record. */
#define qarca_registrySlotEmpty QARCA_STATUS_(0x80000D86)
/** A save archive does not begin with the archive magic. */
#define qarca_saveBufferNotArchive QARCA_STATUS_(0x80000D87)
/** A buffer or file does not begin with the archive magic. */
#define qarca_bufferNotArchive QARCA_STATUS_(0x80000D88)
/** The file could not be opened (or its path is not valid UTF-16, or, on
 * Windows, a narrow path is not valid UTF-8). */
#define qarca_fileOpenFailed QARCA_STATUS_(0x80000D8A)
/** Not all of the archive reached the file. */
#define qarca_fileWriteIncomplete QARCA_STATUS_(0x80000D8B)
/** An element's framing or payload is not whole (verification). */
#define qarca_elementMalformed QARCA_STATUS_(0x80000D8C)
/** A file gave fewer bytes than it measured, or could not be measured. */
#define qarca_fileReadIncomplete QARCA_STATUS_(0x80000D8D)
/** A view that knows its end (the C++ interface's views) has no element or
 * field left before it, or the next one reaches past it. */
#define qarca_endOfData QARCA_STATUS_(0x80000D8E)
/** The rectangle load mode's buffer does not begin with the archive magic. */
#define qarca_modeBufferNotArchive QARCA_STATUS_(0x800016AA)

/** The name of a status constant as spelled in the headers
 * ("qarca_elementTypeMismatch", "qstd_statusOutOfMemory"); "success" for 0
 * and every positive status; "unknown status" for any other negative value.
 * Never null: a static string that lives as long as the library. */
QARCA_API const char* qarca_statusName(int32_t status);

/** The library's version, major * 10000 + minor * 100 + patch: equal to the
 * DIZAREV_VERSION_NUMBER of the headers it was built with. */
QARCA_API int32_t qarca_versionNumber(void);

/* ---- value types ------------------------------------------------------ */

typedef int32_t q_Bool;       /**< zero is false; loaded as exactly 0 or 1 */
typedef int8_t q_Int8;        /**< a raw field only: no element of its own */
typedef uint8_t q_UInt8;      /**< elements of tag 2 */
typedef int16_t q_Int16;      /**< elements of tag 3 */
typedef uint16_t q_UInt16;    /**< elements of tag 4 */
typedef int32_t q_Int32;      /**< a raw field only; the elements of qstd_vector32s */
typedef uint32_t q_UInt32;    /**< elements of tag 6 */
typedef qstd_char32 q_Char32; /**< a raw field only; the elements of qstd_vectorChar32 */
typedef uint64_t q_UInt64;    /**< a raw field only */

/** A UTF-16 code unit: paths are null-terminated strings of them. On Windows
 * it is wchar_t, in C and C++, so that L"..." literals, the platform's wide
 * strings and std::filesystem::path::c_str() pass as they are; elsewhere it is
 * char16_t, so that u"..." literals do. The library's prototypes take this
 * type of their own, never the platform's TCHAR: <windows.h> makes TCHAR a
 * char without UNICODE, and an 8-bit path must not compile. Narrow paths (a
 * C program's argv) go to the functions named ...Utf8 instead. */
#if defined(_WIN32)
#  include <stddef.h>
typedef wchar_t qarca_TCHAR;
#else
typedef char16_t qarca_TCHAR;
#endif

/** TCHAR, where the platform has none of its own, names the same type. */
#if !defined(_WIN32) && !defined(_TCHAR_DEFINED)
typedef qarca_TCHAR TCHAR;
#  define _TCHAR_DEFINED
#endif

/** Compound values; members lie in memory, and are archived, in this order. */
typedef struct qstd_pair32 {
    int32_t first;  /**< field bytes 0 to 3 */
    int32_t second; /**< field bytes 4 to 7 */
} qstd_pair32;
/** @copydoc qstd_pair32 */
typedef struct qstd_span32 {
    int32_t start;  /**< field bytes 0 to 3 */
    int32_t length; /**< field bytes 4 to 7 */
} qstd_span32;
/** @copydoc qstd_pair32 */
typedef struct qstd_rect32 {
    int32_t left;   /**< field bytes 0 to 3 */
    int32_t top;    /**< field bytes 4 to 7 */
    int32_t right;  /**< field bytes 8 to 11 */
    int32_t bottom; /**< field bytes 12 to 15 */
} qstd_rect32;
/** @copydoc qstd_pair32 */
typedef struct qstd_pairD {
    double first;  /**< field bytes 0 to 7 */
    double second; /**< field bytes 8 to 15 */
} qstd_pairD;
/** @copydoc qstd_pair32 */
typedef struct qstd_rectD {
    double left;   /**< field bytes 0 to 7 */
    double top;    /**< field bytes 8 to 15 */
    double right;  /**< field bytes 16 to 23 */
    double bottom; /**< field bytes 24 to 31 */
} qstd_rectD;

/* ---- type tags -------------------------------------------------------- */

/** The sixteen tagged element types as X(suffix, type tag), in tag order: the
 * one list of the format's tags. Scalars have tags below 10, geometric values
 * 33 to 37, vectors 65 to 68. A caller may expand it too: stringizing the
 * suffix gives each type's name. */
#define QARCA_TAGGED_TYPES(X) \
    X(q_UInt8, 2)             \
    X(q_Int16, 3)             \
    X(q_UInt16, 4)            \
    X(q_UInt32, 6)            \
    X(float, 7)               \
    X(double, 8)              \
    X(q_Bool, 9)              \
    X(qstd_rect32, 33)        \
    X(qstd_pair32, 34)        \
    X(qstd_span32, 35)        \
    X(qstd_rectD, 36)         \
    X(qstd_pairD, 37)         \
    X(qstd_vector8, 65)       \
    X(qstd_vector32s, 66)     \
    X(qstd_vectord, 67)       \
    X(qstd_vectorChar32, 68)

/** The type tag of each tagged element type, named for its suffix
 * (qarca_tag_q_Bool, qarca_tag_qstd_rect32, qarca_tag_qstd_vectord, ...), for
 * callers who walk an archive and compare the tags readPreamble gives. */
enum qarca_tag {
/** @cond */
#define QARCA_TAG_ENUMERATOR_(suffix, tag) qarca_tag_##suffix = tag,
    QARCA_TAGGED_TYPES(QARCA_TAG_ENUMERATOR_)
#undef QARCA_TAG_ENUMERATOR_
/** @endcond */
};

/* ---- handles ---------------------------------------------------------- */

/** A buffer of raw fields and elements, without archive magic. Owns its bytes
 * between construct and destruct. */
typedef struct qarca_archiveObjectSave {
    qstd_vector8 bytes; /**< the raw fields and elements written so far */
} qarca_archiveObjectSave;

/** A whole archive in memory: the magic, then elements. Owns its bytes. */
typedef struct qarca_archiveSave {
    qstd_vector8 bytes; /**< the magic, then the elements */
} qarca_archiveSave;

/** A read view over elements. Owns nothing and carries no end: the caller must
 * ask only for reads that its bytes hold. */
typedef struct qarca_archiveObjectLoad {
    const uint8_t* begin;  /**< base of read positions (the element start) */
    const uint8_t* cursor; /**< next byte to read */
} qarca_archiveObjectLoad;

/** A read view over a whole archive. Owns nothing and carries no end: the
 * archive is exhausted when the position reaches its size minus 4. */
typedef struct qarca_archiveLoad {
    const uint8_t* begin;  /**< first element, right after the magic */
    const uint8_t* cursor; /**< next element to take */
} qarca_archiveLoad;

/** The registry's record of one type. */
typedef struct qarca_archiveAllocatorAndDeallocator {
    int32_t (*constructFunction)(void* object);                /**< non-null: the slot is installed */
    void (*auxFunction)(void);                                 /**< kept with the record, never called */
    int32_t (*loadFunction)(void* argument1, void* argument2); /**< called by the lookup that loads an object */
    int32_t objectSize;                                        /**< bytes allocated per object */
} qarca_archiveAllocatorAndDeallocator;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_TYPES_H */
