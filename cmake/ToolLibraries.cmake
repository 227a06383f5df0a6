# CLI11, fmt and nlohmann-json: the libraries of servo-bus (and the JSON of its tests). From
# Debian's packages: found as installed on Linux; a cross build for Windows takes the same
# packages' headers, fmt in its header-only mode, so that nothing is built or downloaded for
# Windows. Each reaches the cross compiler through a folder of its own that holds only its
# headers: /usr/include itself holds Linux's C library headers. A build on Windows itself
# looks for them and goes without servo-bus when they are not there.
function(kv_debian_headers target folder)
  if(TARGET ${target})
    return()
  endif()
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "no /usr/include/${folder} for ${target}: scripts/install-deps-windows")
  endif()
  set(include_dir ${PROJECT_BINARY_DIR}/debian-headers/${folder})
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK /usr/include/${folder} ${include_dir}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
endfunction()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  kv_debian_headers(CLI11::CLI11 CLI)
  kv_debian_headers(fmt::fmt fmt)
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
  kv_debian_headers(nlohmann_json::nlohmann_json nlohmann)
elseif(WIN32)
  find_package(CLI11 QUIET)
  find_package(fmt QUIET)
  find_package(nlohmann_json QUIET)
else()
  find_package(CLI11 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(nlohmann_json REQUIRED)
endif()
