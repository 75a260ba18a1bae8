/** @file
 * deduder: typed vectors of int32, 32-bit characters and doubles.
 *
 * The same contracts as rodave's byte vector, with sizes counted in elements.
 * A resize to a negative count fails with qstd_statusInvalidArgument and
 * changes nothing; new elements are zero. getSize fails with
 * qstd_statusSizeOverflow rather than truncate a count beyond int32.
 */
#ifndef DEDUDER_H
#define DEDUDER_H

#include "rodave.h"

/* A static libdeduder (built with BUILD_SHARED_LIBS=OFF, whose package
 * defines DEDUDER_STATIC for its callers) marks nothing for export or import. */
#if defined(DEDUDER_STATIC)
#  define DEDUDER_API
#elif defined(_WIN32)
#  if defined(DEDUDER_BUILD)
#    define DEDUDER_API __declspec(dllexport)
#  else
#    define DEDUDER_API __declspec(dllimport)
#  endif
#else
#  define DEDUDER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  include <cstdint>
extern "C" {
#else
#  include <uchar.h>
#endif

/** A 32-bit character: char32_t (from <uchar.h> in C). */
typedef char32_t qstd_char32;

/* The fields are the stand-in's own (rodave.h says more, also of
 * QSTD_REORDERED_LAYOUT): callers provide the storage and use each vector
 * only through the functions below and their inline twins. */
#ifndef QSTD_REORDERED_LAYOUT

/** A growable vector of int32. */
typedef struct qstd_vector32s {
    int32_t* data;    /**< the elements */
    int64_t size;     /**< elements in use */
    int64_t capacity; /**< elements available before the next growth */
} qstd_vector32s;

/** A growable vector of 32-bit characters. */
typedef struct qstd_vectorChar32 {
    qstd_char32* data; /**< the elements */
    int64_t size;      /**< elements in use */
    int64_t capacity;  /**< elements available before the next growth */
} qstd_vectorChar32;

/** A growable vector of doubles. */
typedef struct qstd_vectord {
    double* data;     /**< the elements */
    int64_t size;     /**< elements in use */
    int64_t capacity; /**< elements available before the next growth */
} qstd_vectord;

#else

typedef struct qstd_vector32s {
    int64_t capacity;
    int64_t size;
    int32_t* data;
} qstd_vector32s;

typedef struct qstd_vectorChar32 {
    int64_t capacity;
    int64_t size;
    qstd_char32* data;
} qstd_vectorChar32;

typedef struct qstd_vectord {
    int64_t capacity;
    int64_t size;
    double* data;
} qstd_vectord;

#endif

/** @{ */
/** The byte vector's operations of the same names (rodave.h), counted in elements. */
DEDUDER_API int32_t qstd_vector32s_construct(qstd_vector32s* vector, int32_t zero);
DEDUDER_API int32_t qstd_vector32s_destruct(qstd_vector32s* vector);
DEDUDER_API int32_t qstd_vector32s_resize(qstd_vector32s* vector, int64_t count);
DEDUDER_API int32_t qstd_vector32s_getSize(const qstd_vector32s* vector, int32_t* count);
DEDUDER_API int32_t qstd_vector32s_getBegin(qstd_vector32s* vector, int32_t** first);
DEDUDER_API int32_t qstd_vector32s_getBeginConst(const qstd_vector32s* vector, const int32_t** first);
/** @} */

/** @{ */
/** The byte vector's operations of the same names (rodave.h), counted in elements. */
DEDUDER_API int32_t qstd_vectorChar32_construct(qstd_vectorChar32* vector, int32_t zero);
DEDUDER_API int32_t qstd_vectorChar32_destruct(qstd_vectorChar32* vector);
DEDUDER_API int32_t qstd_vectorChar32_resize(qstd_vectorChar32* vector, int64_t count);
DEDUDER_API int32_t qstd_vectorChar32_getSize(const qstd_vectorChar32* vector, int32_t* count);
DEDUDER_API int32_t qstd_vectorChar32_getBegin(qstd_vectorChar32* vector, qstd_char32** first);
DEDUDER_API int32_t qstd_vectorChar32_getBeginConst(const qstd_vectorChar32* vector, const qstd_char32** first);
/** @} */

/** @{ */
/** The byte vector's operations of the same names (rodave.h), counted in elements. */
DEDUDER_API int32_t qstd_vectord_construct(qstd_vectord* vector, int32_t zero);
DEDUDER_API int32_t qstd_vectord_destruct(qstd_vectord* vector);
DEDUDER_API int32_t qstd_vectord_resize(qstd_vectord* vector, int64_t count);
DEDUDER_API int32_t qstd_vectord_getSize(const qstd_vectord* vector, int32_t* count);
DEDUDER_API int32_t qstd_vectord_getBegin(qstd_vectord* vector, double** first);
DEDUDER_API int32_t qstd_vectord_getBeginConst(const qstd_vectord* vector, const double** first);
/** @} */

/* ---- inline forms ------------------------------------------------------ */

/* As in rodave.h: each is the inline twin of the exported function of its
 * name without `_inline`, and calls it where it cannot do the work inline.
 * With QSTD_NO_INLINE each calls the exported function outright. */
#ifndef QSTD_NO_INLINE
#  define QSTD_TYPED_VECTOR_FAST(work) work
#else
#  define QSTD_TYPED_VECTOR_FAST(work)
#endif

/* An empty vector without storage still gets a non-null address, from the
 * exported function. */
#define QSTD_TYPED_VECTOR_INLINE(name, T)                                                                    \
    static inline int32_t qstd_##name##_getSize_inline(const qstd_##name* vector, int32_t* count) {          \
        QSTD_TYPED_VECTOR_FAST(if (vector->size <= INT32_MAX) {                                               \
            *count = (int32_t)vector->size;                                                                   \
            return 0;                                                                                         \
        })                                                                                                    \
        return qstd_##name##_getSize(vector, count);                                                          \
    }                                                                                                         \
    static inline int32_t qstd_##name##_getBegin_inline(qstd_##name* vector, T** first) {                    \
        QSTD_TYPED_VECTOR_FAST(if (vector->data != NULL) {                                                    \
            *first = vector->data;                                                                            \
            return 0;                                                                                         \
        })                                                                                                    \
        return qstd_##name##_getBegin(vector, first);                                                         \
    }                                                                                                         \
    static inline int32_t qstd_##name##_getBeginConst_inline(const qstd_##name* vector, const T** first) {   \
        QSTD_TYPED_VECTOR_FAST(if (vector->data != NULL) {                                                    \
            *first = vector->data;                                                                            \
            return 0;                                                                                         \
        })                                                                                                    \
        return qstd_##name##_getBeginConst(vector, first);                                                    \
    }

QSTD_TYPED_VECTOR_INLINE(vector32s, int32_t)
QSTD_TYPED_VECTOR_INLINE(vectorChar32, qstd_char32)
QSTD_TYPED_VECTOR_INLINE(vectord, double)

#undef QSTD_TYPED_VECTOR_INLINE
#undef QSTD_TYPED_VECTOR_FAST

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DEDUDER_H */
