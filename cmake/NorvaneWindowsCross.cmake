# Dependencies of the Windows cross build that mingw-w64 does not ship.
#
# libcurl (Schannel), zlib, liblzma, libzip and Qt 6 are built from Debian's source packages
# by scripts/windows-deps.sh, which prints the folders it installed them into:
#   -DNORVANE_WINDOWS_DEPS="$(scripts/windows-deps.sh)"
# Qt's host tools (moc, rcc, uic) are Debian's own.
set(NORVANE_WINDOWS_DEPS "" CACHE STRING "Folders of the Windows libraries (scripts/windows-deps.sh)")
# Ahead of mingw-w64's own folder, which may hold other builds of the same libraries.
list(PREPEND CMAKE_FIND_ROOT_PATH ${NORVANE_WINDOWS_DEPS})
list(PREPEND CMAKE_PREFIX_PATH ${NORVANE_WINDOWS_DEPS})
if(NORVANE_WITH_NETWORK OR NORVANE_BUILD_UI)
  if(NOT NORVANE_WINDOWS_DEPS)
    message(FATAL_ERROR "The Windows build of the network modules and the window needs the "
      "libraries of scripts/windows-deps.sh: -DNORVANE_WINDOWS_DEPS=\"$(scripts/windows-deps.sh)\"")
  endif()
endif()
if(NORVANE_WITH_NETWORK)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
  find_package(liblzma CONFIG REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  find_package(CURL CONFIG REQUIRED)
  # The static libzip names its dependencies by the targets of CMake's find modules, and its
  # header declares its functions imported from a DLL unless told otherwise.
  if(NOT TARGET LibLZMA::LibLZMA)
    add_library(LibLZMA::LibLZMA INTERFACE IMPORTED)
    target_link_libraries(LibLZMA::LibLZMA INTERFACE liblzma::liblzma)
  endif()
  set_property(TARGET libzip::zip APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
endif()
if(NORVANE_BUILD_UI)
  set(QT_HOST_PATH /usr CACHE PATH "Qt of the build machine, whose moc, rcc and uic serve the cross build")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake packages of QT_HOST_PATH")
endif()

# nlohmann::json is header-only: the host's copy (Debian's nlohmann-json3-dev) serves the
# target too. Its headers are copied into the build tree so that /usr/include itself (glibc's
# headers) never reaches the cross compiler's search path.

find_path(NORVANE_HOST_NLOHMANN_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NORVANE_HOST_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found on the host (package nlohmann-json3-dev)")
endif()
file(STRINGS ${NORVANE_HOST_NLOHMANN_INCLUDE}/nlohmann/detail/abi_macros.hpp _nlohmann_version
  REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*" "\\1.\\2" _nlohmann_version "${_nlohmann_version}")
if(_nlohmann_version VERSION_LESS 3.10)
  message(FATAL_ERROR "nlohmann_json ${_nlohmann_version} is too old (3.10 needed)")
endif()
set(_nlohmann_copy ${CMAKE_BINARY_DIR}/host-headers)
file(COPY ${NORVANE_HOST_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${_nlohmann_copy})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
# SYSTEM, like an installed package: its headers are not held to our warning flags.
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_nlohmann_copy}
  INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_copy})
set(nlohmann_json_VERSION ${_nlohmann_version})

# GoogleTest, built for the target from Debian's source package (googletest).
macro(norvane_cross_gtest)
  set(NORVANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${NORVANE_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${NORVANE_GTEST_SOURCE} (package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${NORVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(_t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
endmacro()

# Wine runs the test executables. One throw-away prefix serves one test run: the fixture
# "wine_prefix" creates it (serialised, before any test) and removes it at the end; the
# tests in between may run in parallel. No display is used.
set(NORVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Throw-away wine prefix of a test run")
set(NORVANE_WINE_ENV
  WINEPREFIX=${NORVANE_WINE_PREFIX}
  WINEDEBUG=-all
  # No Mono or Gecko installation prompts: the tests need neither.
  "WINEDLLOVERRIDES=mscoree,mshtml=")
set(NORVANE_WINE_ENV_MODIFICATION DISPLAY=unset: WAYLAND_DISPLAY=unset:)
# Programs that load DLLs (Qt's and the mingw-w64 runtime's) find them on WINEPATH.
if(NORVANE_BUILD_UI)
  set(_dll_folders)
  foreach(_folder IN LISTS NORVANE_WINDOWS_DEPS)
    if(EXISTS ${_folder}/bin)
      list(APPEND _dll_folders "Z:${_folder}/bin")
    endif()
  endforeach()
  foreach(_runtime libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_runtime}
      OUTPUT_VARIABLE _file OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_folder "${_file}" DIRECTORY)
    list(APPEND _dll_folders "Z:${_folder}")
  endforeach()
  string(REPLACE ";" "\\;" _winepath "${_dll_folders}")
  list(APPEND NORVANE_WINE_ENV "WINEPATH=${_winepath}")
endif()

# Windows-only code of the modules this build leaves out (those that need libcurl or libzip,
# which mingw-w64 lacks here) is still compiled, though not linked: every source of src/
# outside the Qt window code (ui, launcher, and any file that includes a Qt header) that is in
# a win/ folder or says _WIN32, and that no module of this build compiles, goes into one
# object library. Such a file must not include libcurl's or libzip's headers itself.
function(norvane_windows_compile_only)
  get_property(_compiled GLOBAL PROPERTY NORVANE_MODULE_SOURCES)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
  set(_left)
  foreach(_file IN LISTS _all)
    if(_file MATCHES "/src/(ui|launcher)/" OR _file MATCHES "/posix/" OR _file IN_LIST _compiled)
      continue()
    endif()
    file(STRINGS ${_file} _windows_lines REGEX "_WIN32")
    file(STRINGS ${_file} _qt_lines REGEX "^#include <Q")
    if(_qt_lines)
      continue()
    endif()
    if(_file MATCHES "/win/" OR _windows_lines)
      list(APPEND _left ${_file})
    endif()
  endforeach()
  if(_left)
    add_library(norvane_windows_compile_only OBJECT ${_left})
    target_include_directories(norvane_windows_compile_only PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(norvane_windows_compile_only PRIVATE norvane_options
      nlohmann_json::nlohmann_json Threads::Threads)
  endif()
endfunction()
