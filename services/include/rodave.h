/** @file
 * rodave: the system library that dizarev builds on.
 *
 * A growable byte vector, a generic vector of fixed-size elements, clean-up
 * lists, one-time initialisation, shutdown registration and memory services.
 * Every operation returns an int32 status: negative is a failure, zero or
 * positive is success. Results go out through pointer arguments.
 *
 * The hot operations also have `_inline` forms below. Each is the inline
 * twin of the exported function of its name without `_inline`: it does what
 * that function does, and where it cannot do it inline (a vector that must
 * grow, a size that does not fit) it calls that function. There are no
 * others: everything a caller may rely on is an exported function. A build
 * that defines QSTD_NO_INLINE makes every twin call its exported function
 * outright, and so reads no field of the structs below.
 */
#ifndef RODAVE_H
#define RODAVE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* A static librodave (built with BUILD_SHARED_LIBS=OFF, whose package
 * defines RODAVE_STATIC for its callers) marks nothing for export or import. */
#if defined(RODAVE_STATIC)
#  define RODAVE_API
#elif defined(_WIN32)
#  if defined(RODAVE_BUILD)
#    define RODAVE_API __declspec(dllexport)
#  else
#    define RODAVE_API __declspec(dllimport)
#  endif
#else
#  define RODAVE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The int32_t of a status's bit pattern, with C++'s own cast in C++. */
#ifdef __cplusplus
#  define QSTD_STATUS_(bits) (static_cast<int32_t>(bits))
#else
#  define QSTD_STATUS_(bits) ((int32_t)(bits))
#endif

/** @name Failure statuses of the services. */
/** @{ */
#define qstd_statusOutOfMemory QSTD_STATUS_(0x8007000E)     /**< storage could not be had */
#define qstd_statusInvalidArgument QSTD_STATUS_(0x80070057) /**< a negative size or count */
#define qstd_statusSizeOverflow QSTD_STATUS_(0x80070216)    /**< a size that does not fit the result type */
#define qstd_statusNotInitialized QSTD_STATUS_(0x800704DF)  /**< the system library has shut down */
/** @} */

/* ---- byte vector ------------------------------------------------------ */

/* The vectors' fields are the stand-ins' own: callers provide their storage
 * and use them only through the functions below (and the inline twins).
 * QSTD_REORDERED_LAYOUT builds the stand-ins with every vector's fields in
 * another order, and padding, in the same size and alignment: a test build,
 * to show that code built with QSTD_NO_INLINE depends on nothing of the
 * layout but its size. */
#ifndef QSTD_REORDERED_LAYOUT

/** Small contents live inside the object itself, so a vector that holds one
 * small element never touches the heap. */
#define QSTD_VECTOR8_INLINE_CAPACITY 48

/** A growable vector of bytes. */
typedef struct qstd_vector8 {
    uint8_t* heap;     /**< null while the bytes live in inlineStore */
    int64_t size;      /**< bytes in use */
    int64_t capacity;  /**< bytes available before the next growth */
    uint8_t inlineStore[QSTD_VECTOR8_INLINE_CAPACITY]; /**< the bytes while heap is null */
} qstd_vector8;

#else

#define QSTD_VECTOR8_INLINE_CAPACITY 40

typedef struct qstd_vector8 {
    int64_t capacity;
    int64_t padding;
    uint8_t inlineStore[QSTD_VECTOR8_INLINE_CAPACITY];
    int64_t size;
    uint8_t* heap;
} qstd_vector8;

#endif

/** An empty vector; `zero` must be 0. */
RODAVE_API int32_t qstd_vector8_construct(qstd_vector8* vector, int32_t zero);
/** Releases the storage; the vector is empty afterwards. */
RODAVE_API int32_t qstd_vector8_destruct(qstd_vector8* vector);
/** The target becomes a copy of the source; assigning a vector to itself changes nothing. */
RODAVE_API int32_t qstd_vector8_assign(qstd_vector8* target, const qstd_vector8* source);
/** Adds the source's bytes at the target's end; the source may be the target. */
RODAVE_API int32_t qstd_vector8_append(qstd_vector8* target, const qstd_vector8* source);
/** Adds one byte at the end. */
RODAVE_API int32_t qstd_vector8_pushBack(qstd_vector8* vector, const uint8_t* byte);
/** Inserts the bytes [first, last) before position (an address inside the vector or its end). */
RODAVE_API int32_t qstd_vector8_insert(qstd_vector8* vector, const uint8_t* position, const uint8_t* first,
                                       const uint8_t* last);
/** The vector holds size bytes; the first min(old, new) keep their values, new bytes are zero.
 * A negative size fails with qstd_statusInvalidArgument and changes nothing. */
RODAVE_API int32_t qstd_vector8_resize(qstd_vector8* vector, int64_t size);
/** The size; qstd_statusSizeOverflow when it does not fit an int32. */
RODAVE_API int32_t qstd_vector8_getSize(const qstd_vector8* vector, int32_t* size);
/** The size as an intptr_t, which always holds it. */
RODAVE_API int32_t qstd_vector8_getSizeIntPtr(const qstd_vector8* vector, intptr_t* size);
/** @{ */
/** The first byte's address, valid until the size next changes. */
RODAVE_API int32_t qstd_vector8_getBegin(qstd_vector8* vector, uint8_t** first);
RODAVE_API int32_t qstd_vector8_getBeginConst(const qstd_vector8* vector, const uint8_t** first);
RODAVE_API int32_t qstd_vector8_getBeginEndConst(const qstd_vector8* vector, const uint8_t** first,
                                                 const uint8_t** last);
/** @} */

/* ---- generic vector of fixed-size elements ---------------------------- */

/** A growable vector of elements of one size, fixed when it is constructed.
 * Used only through the functions below. */
#ifndef QSTD_REORDERED_LAYOUT
typedef struct qstd_vector_ {
    uint8_t* data;       /**< the elements; null before the first growth */
    int64_t size;        /**< elements in use */
    int64_t capacity;    /**< elements available */
    int32_t elementSize; /**< bytes per element */
    int32_t reserved;    /**< always 0 */
} qstd_vector_;
#else
typedef struct qstd_vector_ {
    int32_t elementSize;
    int32_t reserved;
    int64_t capacity;
    int64_t size;
    uint8_t* data;
} qstd_vector_;
#endif

/** An empty vector of plain elements of elementSize bytes; elementTable must be null, zero 0. */
RODAVE_API int32_t qstd_vector__constructWithVtable(qstd_vector_* vector, const void* elementTable,
                                                    int32_t elementSize, int32_t zero);
/** Releases the storage; the vector is empty afterwards. */
RODAVE_API int32_t qstd_vector__destruct(qstd_vector_* vector);
/** The number of elements; qstd_statusSizeOverflow when it does not fit an int32. */
RODAVE_API int32_t qstd_vector__getSize32(const qstd_vector_* vector, int32_t* count);
/** Grows to count elements, each new one a copy of *fill; never shrinks. */
RODAVE_API int32_t qstd_vector__resizeFill(qstd_vector_* vector, int32_t count, const void* fill);
/** Address of element 0; it may move when the vector grows. */
RODAVE_API int32_t qstd_vector__getBegin(qstd_vector_* vector, void** first);

/* ---- clean-up lists --------------------------------------------------- */

/** Destroys or releases object; the status of doing so. */
typedef int32_t (*qsys_destroyFunction)(void* object);

enum {
    qsys_cleanupTemporary = 50,            /**< destroyed whatever the status */
    qsys_cleanupOutputUnderConstruction = 34, /**< destroyed only when the status is negative */
    qsys_cleanupMemoryBlock = 33           /**< released only when the status is negative */
};

/** One entry of a clean-up list kept on the caller's stack. For a memory block,
 * `object` is the address of the variable that holds the `void**` given to
 * qsys_memory_alloc_internal; the block is released and that `void*` set to null. */
typedef struct qsys_cleanupEntry {
    int32_t reserved;             /**< always 0 */
    int32_t kind;                 /**< one of the three kinds above */
    void* object;                 /**< what destroy is given (for a memory block, see above) */
    qsys_destroyFunction destroy; /**< null: the entry does nothing */
} qsys_cleanupEntry;

/** Handles each of the *count entries by kind and *status, then sets *count to 0.
 * *status is left unchanged; the caller reads it back and returns it. */
RODAVE_API int32_t qsys_cleanupExecute_(qsys_cleanupEntry* entries, int32_t* count, const int32_t* status,
                                        int32_t minusOne);

/* ---- one-time initialisation and shutdown ----------------------------- */

/** The function that qsys_initializeOnce runs; its status goes to every caller. */
typedef int32_t (*qsys_initializeFunction)(void);

/** Runs function once per flag (an int32 that starts out zero). Concurrent first
 * callers wait until it has finished. Its status is returned to every caller:
 * a failed first run is not retried and its failure is returned again. */
RODAVE_API int32_t qsys_initializeOnce(qsys_initializeFunction function, int32_t zero, int32_t* onceFlag);

/** function(argument) runs once when the system library shuts down, the last
 * registered first. Fails with qstd_statusNotInitialized after shutdown. */
RODAVE_API int32_t qsys_shutdown_register(qsys_destroyFunction function, void* argument);

/** Shuts the system library down now: runs the registered functions. Later
 * calls do nothing. A process that never calls it is shut down at exit. */
RODAVE_API int32_t qsys_shutdown(void);

/* ---- memory ----------------------------------------------------------- */

/** A block of size bytes in *block (a size of 0 gives a block that must still be
 * freed). A negative size fails with qstd_statusInvalidArgument and allocates nothing. */
RODAVE_API int32_t qsys_memory_alloc_internal(int64_t size, void** block);
/** Releases a block from qsys_memory_alloc_internal; null is ignored. */
RODAVE_API int32_t qsys_memory_free_internal(void* block);
/** Copies count bytes; a negative count fails and copies nothing. */
RODAVE_API int32_t qsys_memory_copy(int64_t count, const void* source, void* destination);

/* ---- inline twins of the hot operations ------------------------------- */

/** The inline twin of qstd_vector8_pushBack. */
static inline int32_t qstd_vector8_pushBack_inline(qstd_vector8* vector, const uint8_t* byte) {
#ifndef QSTD_NO_INLINE
    if (vector->size < vector->capacity) {
        uint8_t* data = vector->heap ? vector->heap : vector->inlineStore;
        data[vector->size++] = *byte;
        return 0;
    }
#endif
    return qstd_vector8_pushBack(vector, byte);
}

/** The inline twin of qstd_vector8_getSize. */
static inline int32_t qstd_vector8_getSize_inline(const qstd_vector8* vector, int32_t* size) {
#ifndef QSTD_NO_INLINE
    if (vector->size <= INT32_MAX) {
        *size = (int32_t)vector->size;
        return 0;
    }
#endif
    return qstd_vector8_getSize(vector, size);
}

/** The inline twin of qstd_vector8_getSizeIntPtr. */
static inline int32_t qstd_vector8_getSizeIntPtr_inline(const qstd_vector8* vector, intptr_t* size) {
#ifndef QSTD_NO_INLINE
    *size = (intptr_t)vector->size;
    return 0;
#else
    return qstd_vector8_getSizeIntPtr(vector, size);
#endif
}

/** The inline twin of qstd_vector8_getBegin. */
static inline int32_t qstd_vector8_getBegin_inline(qstd_vector8* vector, uint8_t** first) {
#ifndef QSTD_NO_INLINE
    *first = vector->heap ? vector->heap : vector->inlineStore;
    return 0;
#else
    return qstd_vector8_getBegin(vector, first);
#endif
}

/** The inline twin of qstd_vector8_getBeginConst. */
static inline int32_t qstd_vector8_getBeginConst_inline(const qstd_vector8* vector, const uint8_t** first) {
#ifndef QSTD_NO_INLINE
    *first = vector->heap ? vector->heap : vector->inlineStore;
    return 0;
#else
    return qstd_vector8_getBeginConst(vector, first);
#endif
}

/** The inline twin of qstd_vector8_getBeginEndConst. */
static inline int32_t qstd_vector8_getBeginEndConst_inline(const qstd_vector8* vector, const uint8_t** first,
                                                           const uint8_t** last) {
#ifndef QSTD_NO_INLINE
    *first = vector->heap ? vector->heap : vector->inlineStore;
    *last = *first + vector->size;
    return 0;
#else
    return qstd_vector8_getBeginEndConst(vector, first, last);
#endif
}

/** The inline twin of qsys_memory_copy. */
static inline int32_t qsys_memory_copy_inline(int64_t count, const void* source, void* destination) {
#ifndef QSTD_NO_INLINE
    if (count >= 0) {
        if (count > 0) memcpy(destination, source, (size_t)count);
        return 0;
    }
#endif
    return qsys_memory_copy(count, source, destination);
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* RODAVE_H */
