# Shared compile settings for every target of ours: warnings as errors, sanitizers,
# and the precompiled header that keeps nlohmann::json from dominating build time.

add_library(norvane_options INTERFACE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/build_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/norvane/build_settings.h @ONLY)
target_include_directories(norvane_options INTERFACE ${CMAKE_BINARY_DIR}/generated)
target_compile_options(norvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(norvane_options INTERFACE -Wshadow=local)  # GCC's spelling only
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(norvane_options INTERFACE -Wno-gnu-zero-variadic-macro-arguments -Wno-shadow-field-in-constructor)
endif()
if(NOT WIN32)
  # Every translation unit sees the same -pthread (libsecret and GTest add it), so one
  # precompiled header fits all of them.
  target_compile_options(norvane_options INTERFACE -pthread)
  target_link_options(norvane_options INTERFACE -pthread)
endif()
target_compile_definitions(norvane_options INTERFACE $<$<BOOL:${WIN32}>:UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX>)

if(NORVANE_SANITIZE)
  target_compile_options(norvane_options INTERFACE -fsanitize=${NORVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(norvane_options INTERFACE -fsanitize=${NORVANE_SANITIZE})
endif()

if(WIN32)
  # Static runtime so the test binaries run under a bare wine prefix.
  target_link_options(norvane_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# norvane_module(<name> [SOURCES ...] [DEPS ...] [NO_PCH]) — a static library of one module.
# Sources default to every .cpp of the folder; Windows-only code lives in win/ and
# POSIX-only code in posix/, each compiled only for its system.
function(norvane_module name)
  cmake_parse_arguments(M "NO_PCH" "" "SOURCES;DEPS;EXTRA_GLOBS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(WIN32)
    file(GLOB _sys CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
  else()
    file(GLOB _sys CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  foreach(g IN LISTS M_EXTRA_GLOBS)
    file(GLOB _extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${g})
    list(APPEND M_SOURCES ${_extra})
  endforeach()
  add_library(${name} STATIC ${M_SOURCES} ${_sys})
  set_property(GLOBAL APPEND PROPERTY NORVANE_MODULE_SOURCES ${M_SOURCES} ${_sys})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC norvane_options nlohmann_json::nlohmann_json Threads::Threads ${M_DEPS})
  if(NOT M_NO_PCH)
    target_precompile_headers(${name} REUSE_FROM norvane_pch)
  endif()
endfunction()

# One precompiled header shared by every core library (reused, so it is built once).
file(WRITE ${CMAKE_BINARY_DIR}/pch/pch.cpp "")
add_library(norvane_pch STATIC ${CMAKE_BINARY_DIR}/pch/pch.cpp)
target_link_libraries(norvane_pch PUBLIC norvane_options nlohmann_json::nlohmann_json Threads::Threads)
target_precompile_headers(norvane_pch PUBLIC
  <nlohmann/json.hpp> <string> <vector> <map> <filesystem> <functional> <memory> <optional>
  <stdexcept> <mutex> <thread> <chrono> <fstream> <sstream> <algorithm>)
