# A cross build takes CLI11 and nlohmann-json, which are headers only, from
# the host. Their packages would add the host's include folder, and with it
# the host's C library headers, so each gets a folder of its own that links to
# its headers alone. Sets CLI11_FOUND and nlohmann_json_FOUND as find_package would.
function(dizarev_host_header_library target header_dir)
  find_path(${target}_HOST_INCLUDE ${header_dir} PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH
            NO_DEFAULT_PATH)
  string(MAKE_C_IDENTIFIER ${target} id)
  set(folder ${PROJECT_BINARY_DIR}/host-headers/${id})
  if(NOT ${target}_HOST_INCLUDE)
    return()
  endif()
  get_filename_component(first ${header_dir} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${${target}_HOST_INCLUDE}/${first} ${folder}/${first} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${folder})
endfunction()

dizarev_host_header_library(CLI11::CLI11 CLI/CLI.hpp)
dizarev_host_header_library(nlohmann_json::nlohmann_json nlohmann/json.hpp)
if(TARGET CLI11::CLI11)
  set(CLI11_FOUND TRUE)
endif()
if(TARGET nlohmann_json::nlohmann_json)
  set(nlohmann_json_FOUND TRUE)
endif()
