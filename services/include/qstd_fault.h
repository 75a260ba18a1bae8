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

typedef enum qstd_faultOperation {
    qstd_faultAny = 0,
    qstd_fault_vector8_construct,
    qstd_fault_vector8_destruct,
    qstd_fault_vector8_assign,
    qstd_fault_vector8_append,
    qstd_fault_vector8_pushBack,
    qstd_fault_vector8_insert,
    qstd_fault_vector8_resize,
    qstd_fault_vector8_getSize,
    qstd_fault_vector8_getSizeIntPtr,
    qstd_fault_vector8_getBegin,
    qstd_fault_vector8_getBeginConst,
    qstd_fault_vector8_getBeginEndConst,
    qstd_fault_vector__constructWithVtable,
    qstd_fault_vector__destruct,
    qstd_fault_vector__getSize32,
    qstd_fault_vector__resizeFill,
    qstd_fault_vector__getBegin,
    qstd_fault_initializeOnce,
    qstd_fault_shutdown_register,
    qstd_fault_memory_alloc_internal,
    qstd_fault_memory_free_internal,
    qstd_fault_memory_copy,
    qstd_fault_vector32s_construct,
    qstd_fault_vector32s_destruct,
    qstd_fault_vector32s_resize,
    qstd_fault_vector32s_getSize,
    qstd_fault_vector32s_getBegin,
    qstd_fault_vector32s_getBeginConst,
    qstd_fault_vectorChar32_construct,
    qstd_fault_vectorChar32_destruct,
    qstd_fault_vectorChar32_resize,
    qstd_fault_vectorChar32_getSize,
    qstd_fault_vectorChar32_getBegin,
    qstd_fault_vectorChar32_getBeginConst,
    qstd_fault_vectord_construct,
    qstd_fault_vectord_destruct,
    qstd_fault_vectord_resize,
    qstd_fault_vectord_getSize,
    qstd_fault_vectord_getBegin,
    qstd_fault_vectord_getBeginConst,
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
