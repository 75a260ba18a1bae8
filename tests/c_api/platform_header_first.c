/* A caller that includes its platform's header before ours: <windows.h>, with
 * or without UNICODE, on Windows; elsewhere a TCHAR of its own, made as
 * <windows.h> makes it. The library's paths and 16-bit units still take
 * qarca_TCHAR, so u"..." (L"..." on Windows) compiles and, with
 * DIZAREV_NARROW, an 8-bit string
 * or unit must not (tests/c_api/check_path_units.cmake compiles it both ways,
 * as C11 and as C++). */
#if defined(_WIN32)
#  include <windows.h>
#else
#  ifdef UNICODE
#    include <stddef.h>
typedef wchar_t TCHAR;
#  else
typedef char TCHAR;
#  endif
#  define _TCHAR_DEFINED
#endif

#include "dizarev.h"

#ifdef DIZAREV_NARROW
#  define PATH(text) text
typedef char Unit;
#elif defined(_WIN32)
#  define PATH(text) L##text
typedef qarca_TCHAR Unit;
#else
#  define PATH(text) u##text
typedef qarca_TCHAR Unit;
#endif

#ifdef __cplusplus
extern "C" {
#endif
int32_t platform_header_first(qarca_archiveSave* archive, qarca_archiveLoad* view, qstd_vector8* bytes,
                              qarca_archiveObjectSave* buffer, qarca_archiveObjectLoad* element);
#ifdef __cplusplus
}
#endif

int32_t platform_header_first(qarca_archiveSave* archive, qarca_archiveLoad* view, qstd_vector8* bytes,
                              qarca_archiveObjectSave* buffer, qarca_archiveObjectLoad* element) {
    static const Unit path[] = PATH("caf\u00e9-\U0001F600.arc");
    Unit unit = path[0];
    int32_t status = qarca_archiveSave_storeFilename(archive, path);
    if (status >= 0) status = qarca_archiveLoad_loadFilename(view, bytes, PATH("x.arc"));
    if (status >= 0) status = qarca_archiveObjectSave_pushBack_TCHAR(buffer, &unit);
    if (status >= 0) status = qarca_archiveObjectLoad_popFront_TCHAR(element, &unit);
    return status;
}
