/* A shared library that links the static libdizarev: it exports its own
 * function alone, none of the library's. */
#include "dizarev.h"

#if defined(_WIN32)
#define PLUGIN_API __declspec(dllexport)
#else
#define PLUGIN_API __attribute__((visibility("default")))
#endif

PLUGIN_API int32_t plugin_archiveSize(void) {
    qarca_archiveSave archive;
    int32_t size = -1;
    q_Bool value = 1;
    if (qarca_archiveSave_construct(&archive) < 0) return -1;
    if (qarca_archiveSave_byValue_q_Bool(&archive, &value) < 0 || qarca_archiveSave_getSize(&archive, &size) < 0)
        size = -1;
    qarca_archiveSave_destruct(&archive);
    return size;
}
