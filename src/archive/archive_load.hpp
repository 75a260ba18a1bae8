// Read views over whole archives; used by the exported archive load
// functions and the rectangle modes.
#pragma once

#include <cstdint>

#include "common/cleanup.hpp"
#include "common/fast_path.hpp"
#include "dizarev/codec.hpp"
#include "dizarev_object_load.h"
#include "dizarev_types.h"
#include "encoding/object_load.hpp"
#include "encoding/read_view.hpp"

namespace dizarev::archive {

int32_t setBuffer(qarca_archiveLoad* view, const uint8_t* first);
int32_t getPosition(const qarca_archiveLoad* view, int32_t* position);

// Takes the next element by its length word alone; tests nothing.
inline void popElement(qarca_archiveLoad* view, qarca_archiveObjectLoad* element) {
    const uint8_t* start = view->cursor;
    const uint32_t length = codec::getHeader(start).length;
    element->begin = start;
    element->cursor = start;
    view->cursor = advance(start, length);
}

// The element is taken before it is decoded: a failed decode has already
// moved the view past it.
template <class Element>
int32_t loadElement(qarca_archiveLoad* view, typename Element::Value& out) {
    qarca_archiveObjectLoad element{nullptr, nullptr};
    if constexpr (kFastPaths) {
        // Fast path: the list would only clear the temporary, a view on this
        // stack that nothing reads again, and running a list never fails.
        popElement(view, &element);
        return load::loadElement<Element>(&element, out);
    }
    OneEntryCleanupList cleanup(qsys_cleanupTemporary, &element,
                                destroyAs<qarca_archiveObjectLoad, qarca_archiveObjectLoad_destruct>);
    popElement(view, &element);
    return cleanup.run(load::loadElement<Element>(&element, out));
}

}  // namespace dizarev::archive
