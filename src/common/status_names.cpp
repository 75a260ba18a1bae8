// Status names and the library's version. The table of names is made by the
// build from the status definitions of the public headers (status_names.inc),
// so a status gets its name where it is defined, and nowhere else.
#include "dizarev_types.h"

namespace dizarev {

static const char* statusName(int32_t status) {
    if (status >= 0) return "success";
    switch (status) {
#define DIZAREV_STATUS_NAME(name) \
    case name:                    \
        return #name;
#include "status_names.inc"
#undef DIZAREV_STATUS_NAME
        default:
            return "unknown status";
    }
}

}  // namespace dizarev

extern "C" {

const char* qarca_statusName(int32_t status) { return dizarev::statusName(status); }
int32_t qarca_versionNumber(void) { return DIZAREV_VERSION_NUMBER; }

}  // extern "C"
