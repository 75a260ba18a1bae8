// The interface's layouts as the library's compiler sees them, plus what
// only C++ can state: the exact types behind the typedefs.
#include "common/abi_layout.h"

#include <tuple>
#include <type_traits>

namespace dizarev::abi {

static_assert(std::is_same_v<q_Bool, int32_t>);
static_assert(std::is_same_v<q_Int8, int8_t> && std::is_same_v<q_UInt8, uint8_t>);
static_assert(std::is_same_v<q_Int16, int16_t> && std::is_same_v<q_UInt16, uint16_t>);
static_assert(std::is_same_v<q_Int32, int32_t> && std::is_same_v<q_UInt32, uint32_t>);
static_assert(std::is_same_v<q_Char32, char32_t>);
static_assert(std::is_same_v<q_UInt64, uint64_t>);
// Windows hands the units to its wide-character calls as they are.
#ifdef _WIN32
static_assert(std::is_same_v<qarca_TCHAR, wchar_t>);
#else
static_assert(std::is_same_v<qarca_TCHAR, char16_t>);
#endif

// The prototypes that take a path take the library's own unit, never the
// platform's TCHAR (which <windows.h> may make a char); the Utf8 ones take bytes.
template <class Function>
struct PathParameter;
template <class... Arguments>
struct PathParameter<int32_t(Arguments...)> {
    using type = std::tuple_element_t<sizeof...(Arguments) - 1, std::tuple<Arguments...>>;
};
template <auto& Function>
using PathUnit = std::remove_const_t<std::remove_pointer_t<typename PathParameter<
    std::remove_reference_t<decltype(Function)>>::type>>;

static_assert(std::is_same_v<PathUnit<qarca_archiveSave_storeFilename>, qarca_TCHAR>);
static_assert(std::is_same_v<PathUnit<qarca_archiveLoad_loadFilename>, qarca_TCHAR>);
static_assert(std::is_same_v<PathUnit<qarca_archiveSave_storeFilenameUtf8>, char>);
static_assert(std::is_same_v<PathUnit<qarca_archiveLoad_loadFilenameUtf8>, char>);

}  // namespace dizarev::abi
