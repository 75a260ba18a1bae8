// The golden archives: for each committed file under archives/, the values
// it holds, as the library writes them and as a reader must get them back.
// The files were made once from this table (make_golden) and are never
// rewritten: a change here that alters their bytes is a change of format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dizarev.h"

namespace golden {

// One element, or a few that belong together.
struct Item {
    std::string what;
    // Appends the element with the library's writers.
    std::function<int32_t(qarca_archiveSave*)> write;
    // Takes it back with the library's loaders; what differs from the values
    // stated here, or nothing.
    std::function<std::string(qarca_archiveLoad*)> read;
};

struct Archive {
    std::string name;  // archives/<name>.arc, beside archives/<name>.json
    std::vector<Item> items;
};

std::vector<Archive> archives();

// Writes every item of archive into a fresh save archive; the status of the
// first failing write, or of the last one.
int32_t writeAll(const Archive& archive, qarca_archiveSave* save);

}  // namespace golden
