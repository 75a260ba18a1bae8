// Whole archives in memory; used by the exported archive save functions and
// the rectangle modes.
#pragma once

#include <cstdint>

#include "common/cleanup.hpp"
#include "dizarev_object_save.h"
#include "dizarev_types.h"
#include "encoding/object_save.hpp"

namespace dizarev::archive {

int32_t construct(qarca_archiveSave* archive);
int32_t destruct(qarca_archiveSave* archive);
int32_t appendObject(qarca_archiveSave* archive, const qarca_archiveObjectSave* object);
int32_t getBuffer(const qarca_archiveSave* archive, const uint8_t** first, int32_t* size);
int32_t getSize(const qarca_archiveSave* archive, int32_t* size);

// The element is built whole in a temporary buffer and appended only when
// its save succeeded, so a failure leaves the archive as it was.
template <class Element>
int32_t saveElement(qarca_archiveSave* archive, const typename Element::Value& value) {
    qarca_archiveObjectSave temporary;
    int32_t status = qstd_vector8_construct(&temporary.bytes, 0);
    if (status < 0) return status;
    OneEntryCleanupList cleanup(qsys_cleanupTemporary, &temporary,
                                destroyAs<qarca_archiveObjectSave, qarca_archiveObjectSave_destruct>);
    status = save::saveElement<Element>(&temporary.bytes, value);
    if (status >= 0) status = appendObject(archive, &temporary);
    return cleanup.run(status);
}

}  // namespace dizarev::archive
