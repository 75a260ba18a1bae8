/* Failure on purpose, for tests.
 *
 * Only the failure-injection builds of the stand-ins (librodave_fault,
 * libdeduder_fault) export these functions; the release libraries do not have
 * them. Each exported service operation counts its calls. One injection can be
 * armed at a time:
 *
 *  - qstd_fault_failCall(op, n, status): the n-th call (1-based, counted from
 *    the arming) of op, or of any operation when op is qstd_faultAny, does
 *    nothing and returns status (a negative one).
 *  - qstd_fault_succeedCall(op, n, status): that call does its work as usual
 *    and returns status (a positive one) in place of 0.
 *  - qstd_fault_setByteBudget(bytes): storage growth that would bring the bytes
 *    held by all vectors and blocks above bytes fails with
 *    qstd_statusOutOfMemory; -1 lifts the budget.
 *
 * Calls made by a clean-up list while it runs (the destruction of a temporary,
 * say) are neither counted nor failed: the status of the operation is settled
 * by then. qsys_cleanupExecute_ itself is never failed.
 */
#ifndef QSTD_FAULT_H
#define QSTD_FAULT_H

#include "rodave.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The counted service operations, in the order of their enumerators:
 * X(prefix, operation) counts the calls of the function prefix_operation as
 * qstd_fault_operation. This list makes both the enum and the names. */
#define QSTD_FAULT_OPERATIONS(X)         \
    X(qstd, vector8_construct)           \
    X(qstd, vector8_destruct)            \
    X(qstd, vector8_assign)              \
    X(qstd, vector8_append)              \
    X(qstd, vector8_pushBack)            \
    X(qstd, vector8_insert)              \
    X(qstd, vector8_resize)              \
    X(qstd, vector8_getSize)             \
    X(qstd, vector8_getSizeIntPtr)       \
    X(qstd, vector8_getBegin)            \
    X(qstd, vector8_getBeginConst)       \
    X(qstd, vector8_getBeginEndConst)    \
    X(qstd, vector__constructWithVtable) \
    X(qstd, vector__destruct)            \
    X(qstd, vector__getSize32)           \
    X(qstd, vector__resizeFill)          \
    X(qstd, vector__getBegin)            \
    X(qsys, initializeOnce)              \
    X(qsys, shutdown_register)           \
    X(qsys, memory_alloc_internal)       \
    X(qsys, memory_free_internal)        \
    X(qsys, memory_copy)                 \
    X(qstd, vector32s_construct)         \
    X(qstd, vector32s_destruct)          \
    X(qstd, vector32s_resize)            \
    X(qstd, vector32s_getSize)           \
    X(qstd, vector32s_getBegin)          \
    X(qstd, vector32s_getBeginConst)     \
    X(qstd, vectorChar32_construct)      \
    X(qstd, vectorChar32_destruct)       \
    X(qstd, vectorChar32_resize)         \
    X(qstd, vectorChar32_getSize)        \
    X(qstd, vectorChar32_getBegin)       \
    X(qstd, vectorChar32_getBeginConst)  \
    X(qstd, vectord_construct)           \
    X(qstd, vectord_destruct)            \
    X(qstd, vectord_resize)              \
    X(qstd, vectord_getSize)             \
    X(qstd, vectord_getBegin)            \
    X(qstd, vectord_getBeginConst)

typedef enum qstd_faultOperation {
    qstd_faultAny = 0,
#define QSTD_FAULT_ENUMERATOR(prefix, operation) qstd_fault_##operation,
    QSTD_FAULT_OPERATIONS(QSTD_FAULT_ENUMERATOR)
#undef QSTD_FAULT_ENUMERATOR
    qstd_faultOperationCount
} qstd_faultOperation;

/* Disarms the injection, lifts the budget and zeroes every counter. */
RODAVE_API void qstd_fault_reset(void);
RODAVE_API void qstd_fault_failCall(qstd_faultOperation operation, int64_t nth, int32_t status);
RODAVE_API void qstd_fault_succeedCall(qstd_faultOperation operation, int64_t nth, int32_t status);
RODAVE_API void qstd_fault_setByteBudget(int64_t bytes);
/* Calls of operation (qstd_faultAny: of all) counted since the last reset. */
RODAVE_API int64_t qstd_fault_callCount(qstd_faultOperation operation);
/* 1 once the armed injection has fired, else 0. */
RODAVE_API int32_t qstd_fault_fired(void);
/* The operation of the call at which the injection fired. */
RODAVE_API qstd_faultOperation qstd_fault_firedOperation(void);
/* Bytes currently held by vectors and blocks of the stand-ins. */
RODAVE_API int64_t qstd_fault_bytesHeld(void);
/* The name of the function an operation counts, as spelled in the headers
 * ("qstd_vector8_resize", "qsys_memory_copy"); "any" for qstd_faultAny and
 * "?" for any value outside the enum. Never null: a static string. */
RODAVE_API const char* qstd_fault_operationName(qstd_faultOperation operation);

/* Used by the stand-ins themselves: counts a call of operation and tells
 * whether it is to fail (returns 1, with the status in *status), to succeed
 * with a positive status (returns 2) or to run as usual (returns 0). */
RODAVE_API int32_t qstd_fault_enter_(qstd_faultOperation operation, int32_t* status);
/* Charges (positive) or refunds (negative) storage against the budget;
 * returns 0 when a charge would exceed it. */
RODAVE_API int32_t qstd_fault_charge_(int64_t bytes);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QSTD_FAULT_H */
