// A C++17 program of the parent project: the C interface needs no C++20.
#include <cstdio>

#include "dizarev.h"

int main() {
    qarca_archiveSave archive;
    qstd_pair32 pair = {1, -2};
    int32_t size = 0;
    if (qarca_archiveSave_construct(&archive) < 0 || qarca_archiveSave_byValue_qstd_pair32(&archive, &pair) < 0 ||
        qarca_archiveSave_getSize(&archive, &size) < 0 || size != 20) {
        std::fprintf(stderr, "parent_app: the archive is not as written\n");
        return 1;
    }
    qarca_archiveSave_destruct(&archive);
    std::printf("parent_app: %d bytes, dizarev %d\n", static_cast<int>(size), static_cast<int>(qarca_versionNumber()));
    return 0;
}
