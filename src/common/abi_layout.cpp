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

// Paths are null-terminated strings of 16-bit code units, whatever the unit
// type is called: read from the prototypes that take a path.
template <class Function>
struct PathParameter;
template <class... Arguments>
struct PathParameter<int32_t(Arguments...)> {
    using type = std::tuple_element_t<sizeof...(Arguments) - 1, std::tuple<Arguments...>>;
};
template <auto& Function>
using PathUnit = std::remove_const_t<std::remove_pointer_t<typename PathParameter<
    std::remove_reference_t<decltype(Function)>>::type>>;

static_assert(sizeof(PathUnit<qarca_archiveSave_storeFilename>) == 2);
static_assert(std::is_same_v<PathUnit<qarca_archiveLoad_loadFilename>, PathUnit<qarca_archiveSave_storeFilename>>);

}  // namespace dizarev::abi
