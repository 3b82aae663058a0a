# Small helpers shared by every folder group.
include(GoogleTest)
include(CheckLinkerFlag)

# LLVM's linker: the test programs and the application link several times faster than with
# the default linker (package lld).
check_linker_flag(CXX -fuse-ld=lld ZORVI_HAVE_LLD)
if(ZORVI_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(ZORVI_SANITIZE)
  add_compile_options(-fsanitize=${ZORVI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZORVI_SANITIZE})
  # The generators of the resource bundle run instrumented too. They are not under test: no leak
  # reports of the libraries' caches, and none of the reports that fontconfig, GLib or Mesa raise
  # from inside themselves (their calls into the sanitizer's interceptors).
  set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
    "env ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=ignore_noninstrumented_modules=1")
endif()

# The fuzz build (clang): every library built for coverage-guided fuzzing under AddressSanitizer
# and UBSan; the fuzz targets of fuzz/ add libFuzzer's driver when they link.
if(ZORVI_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# A build may take its resource bundle from another build folder (ZORVI_RESOURCES_FROM, that
# build's bin/Resources) instead of compiling the generators and running them: scripts/test.sh
# gives the main build's bundle to the sanitizer and fuzz builds, where the generators would be
# compiled and run instrumented for the same files. The targets that stand for a part of the
# bundle then copy it whole (zr_copied_resources).
set(ZORVI_RESOURCES_FROM "" CACHE PATH "A built resource bundle (another build's bin/Resources) to copy instead of generating one")
if(ZORVI_RESOURCES_FROM AND NOT EXISTS ${ZORVI_RESOURCES_FROM}/FilterGroup.json)
  message(FATAL_ERROR "ZORVI_RESOURCES_FROM=${ZORVI_RESOURCES_FROM} is not a built resource bundle")
endif()

# zr_copied_resources(NAME): target NAME copies the bundle of ZORVI_RESOURCES_FROM into this
# build's resource folder (on every build, so that it follows the other build; 13 MB).
function(zr_copied_resources name)
  if(NOT TARGET zr_resource_copy)
    add_custom_target(zr_resource_copy
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZORVI_RESOURCES_FROM} ${ZORVI_RESOURCE_DIR}
      COMMENT "Copying the resource bundle of ${ZORVI_RESOURCES_FROM}"
      VERBATIM)
  endif()
  add_custom_target(${name})
  add_dependencies(${name} zr_resource_copy)
endfunction()

set(ZORVI_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Warnings of our own targets fail the build (scripts/test.sh turns it on; off by default, so
# a newer compiler's new warning does not stop a newcomer's build).
option(ZORVI_WERROR "Treat warnings in our own code as errors" OFF)
if(ZORVI_WERROR)
  list(APPEND ZORVI_WARNINGS -Werror)
endif()

# Test programs are compiled -O1 in the main build: about half the compile time of -O2, and the
# tests' own loops over pixels still run at speed (the libraries they test stay -O2).
set(ZORVI_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)

# Precompiled headers: the standard library and JSON headers that most units include are
# compiled once per build by a target of one line, whose header every library reuses; the test
# programs reuse a second one that adds GoogleTest (PIE, where the libraries are PIC). The two
# carry no definitions of their own: a unit may add definitions, it may not lack one the header
# was built with. On in the sanitizer builds, where every unit is instrumented and compiles
# slowest; off in the optimised build, where gcc 12 twice crashed reading the header (not
# reproduced since, but the build a newcomer starts with must not stumble); never in the fuzz
# build (clang checks the flags more strictly).
if(ZORVI_SANITIZE)
  set(_zr_pch_default ON)
else()
  set(_zr_pch_default OFF)
endif()
option(ZORVI_PCH "Precompiled standard, JSON and GoogleTest headers" ${_zr_pch_default})
set(ZORVI_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <thread> <utility> <vector> <nlohmann/json.hpp>)
if(ZORVI_PCH AND NOT ZORVI_FUZZ)
  # The thread and large-file macros that the flags of some system packages add go to every
  # unit, so that one header fits them all.
  add_compile_options(-pthread)
  add_compile_definitions(_LARGEFILE64_SOURCE)
  set(_zr_pch_source ${CMAKE_BINARY_DIR}/zr_pch.cpp)
  file(CONFIGURE OUTPUT ${_zr_pch_source} CONTENT "int main() { return 0; }\n")
  add_library(zr_pch_library STATIC ${_zr_pch_source})
  target_link_libraries(zr_pch_library PRIVATE nlohmann_json::nlohmann_json)
  target_compile_options(zr_pch_library PRIVATE ${ZORVI_WARNINGS})
  target_precompile_headers(zr_pch_library PRIVATE ${ZORVI_PCH_HEADERS})
  add_executable(zr_pch_test EXCLUDE_FROM_ALL ${_zr_pch_source})
  set_target_properties(zr_pch_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
  target_link_libraries(zr_pch_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  target_compile_options(zr_pch_test PRIVATE ${ZORVI_WARNINGS} ${ZORVI_TEST_OPTIMIZE})
  target_precompile_headers(zr_pch_test PRIVATE ${ZORVI_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endif()

# Unity builds: up to ZORVI_UNITY_BATCH of a target's units are compiled as one (the headers,
# GoogleTest's templates and the inline functions they share are compiled once a batch instead
# of once a file). The test programs are unity builds in every build (about half the compile
# time of the address build's tests); the libraries too (ZORVI_UNITY_LIBRARIES), except in the
# optimised build the screens' (zr_screens_*, zr_shell): an edit of one screen recompiles that
# file alone.
# A file-local name (anonymous namespace, static) defined by two files of a target makes a
# "redefinition" error in the batch that holds both: rename one; a file that cannot share a
# unit is listed in ZORVI_UNITY_ALONE and compiled alone, a library that cannot be batched at
# all in ZORVI_UNITY_LIBRARIES_OFF.
option(ZORVI_UNITY "Unity builds of the test programs" ON)
option(ZORVI_UNITY_LIBRARIES "Unity builds of the libraries" ON)
set(ZORVI_UNITY_BATCH 8 CACHE STRING "Most units of a test program or library compiled as one")
set(ZORVI_UNITY_ALONE
  tests/art/strings_test.cpp
  tests/beauty_live/smooth_test.cpp
  tests/filters/edit_param_test.cpp
  tests/foundation/data_file_test.cpp
  tests/landmarks/lmk_interface_test.cpp
  tests/photos/interrupted_save_test.cpp
  tests/screens_collage/collage_screen_test.cpp
  tests/screens_edit/album_road_test.cpp
  tests/ui/screens_test.cpp)
set(ZORVI_UNITY_LIBRARIES_OFF)

# zr_unity(TARGET SOURCES...): TARGET is a unity build of its SOURCES (paths as given to it).
function(zr_unity target)
  if(NOT ZORVI_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORVI_UNITY_BATCH})
  # gcc takes an included .cpp for a header and warns of its fixtures in anonymous namespaces.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    if(rel IN_LIST ZORVI_UNITY_ALONE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# zr_use_pch(TARGET KIND): TARGET's units start with the precompiled header of KIND (library or test).
function(zr_use_pch target kind)
  if(TARGET zr_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM zr_pch_${kind})
    set_property(GLOBAL APPEND PROPERTY ZORVI_PCH_USERS ${target})
    if(kind STREQUAL "library")
      set_property(GLOBAL APPEND PROPERTY ZORVI_PCH_LIBRARIES ${target})
    endif()
  endif()
endfunction()

# zr_pch_skip_other_levels(): a library or unit that a folder compiles at an optimisation level of
# its own goes without the precompiled header (gcc can crash reading a header built at another
# level). Called once every folder is configured.
function(zr_pch_skip_other_levels)
  set(level "-O([0-9sgz]|fast)")
  get_property(libraries GLOBAL PROPERTY ZORVI_PCH_LIBRARIES)
  foreach(t ${libraries})
    get_target_property(opts ${t} COMPILE_OPTIONS)
    if("${opts}" MATCHES "${level}")
      set_target_properties(${t} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  get_property(users GLOBAL PROPERTY ZORVI_PCH_USERS)
  foreach(t ${users})
    get_target_property(srcs ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(src ${srcs})
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      get_source_file_property(opts ${src} TARGET_DIRECTORY ${t} COMPILE_OPTIONS)
      if("${opts}" MATCHES "${level}")
        set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# zr_library(NAME [GLOB dir...] [SOURCES f...] [DEPS t...] [PRIVATE_DEPS t...] [INCLUDE dir...])
# Sources are every .cpp/.c below the GLOB folders plus SOURCES.
function(zr_library name)
  cmake_parse_arguments(A "INTERFACE" "" "GLOB;SOURCES;DEPS;PRIVATE_DEPS;INCLUDE" ${ARGN})
  set(srcs ${A_SOURCES})
  foreach(d ${A_GLOB})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(A_INTERFACE OR NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${A_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${ZORVI_WARNINGS})
  zr_use_pch(${name} library)
  list(LENGTH srcs count)
  set(screens OFF)
  if(NOT ZORVI_SANITIZE AND NOT ZORVI_FUZZ AND name MATCHES "^zr_(screens_|shell$)")
    set(screens ON)
  endif()
  if(ZORVI_UNITY_LIBRARIES AND count GREATER 1 AND NOT screens AND NOT name IN_LIST ZORVI_UNITY_LIBRARIES_OFF)
    zr_unity(${name} ${srcs})
  endif()
endfunction()

# zr_test(NAME SOURCES f... DEPS t... [SANITIZE] [TSAN] [LABELS l...])
# A GoogleTest program registered with CTest. The address build of scripts/test.sh builds and
# runs every test program under AddressSanitizer + UBSan (the SANITIZE flag that chose them
# before is accepted and changes nothing); TSAN also builds and runs it under ThreadSanitizer.
function(zr_test name)
  cmake_parse_arguments(A "SANITIZE;TSAN" "" "SOURCES;DEPS;LABELS" ${ARGN})
  set(wanted TRUE)
  if(ZORVI_SANITIZE MATCHES "thread")
    set(wanted ${A_TSAN})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${ZORVI_WARNINGS} ${ZORVI_TEST_OPTIMIZE})
  zr_use_pch(${name} test)
  zr_unity(${name} ${A_SOURCES})
  if(NOT wanted)
    # Not part of this sanitizer build: the target exists (so folders may still configure
    # it) but is neither built nor registered.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  set(labels unit ${A_LABELS})
  if(ZORVI_SANITIZE)
    list(APPEND labels sanitize)
    set_property(GLOBAL APPEND PROPERTY ZORVI_SANITIZE_TARGETS ${name})
  endif()
  # The environment goes through a launcher: ctest's ENVIRONMENT property keeps only one
  # entry when it passes through gtest_discover_tests.
  set(launcher env ZORVI_RESOURCES=${ZORVI_RESOURCE_DIR} ZORVI_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    ZORVI_HOME=${CMAKE_BINARY_DIR}/test-home
    TSAN_OPTIONS=atexit_sleep_ms=0:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp
    LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp)
  if(ZORVI_SANITIZE MATCHES "address")
    # The address sanitizer's record of dynamic TLS blocks (__tls_get_addr, used by the GL
    # driver's libraries) can hold a stale range for a thread at exit, and LeakSanitizer's
    # check then crashes reading it ("Tracer caught signal 11"). Without that record the blocks
    # are plain heap blocks, reached through each thread's static TLS, and still scanned.
    list(APPEND launcher ASAN_OPTIONS=intercept_tls_get_addr=0)
  endif()
  if(ZORVI_SANITIZE MATCHES "thread")
    # Under the thread sanitizer every lock and atomic of Mesa's llvmpipe threads is intercepted:
    # two of them (a 2-core machine's count) draw the camera tests within their real-time limits
    # for about a fifth less CPU time than one a core.
    list(APPEND launcher LP_NUM_THREADS=2)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# zr_bench(NAME SOURCES f... DEPS t...): a Google Benchmark program (built, never run by CI).
function(zr_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${ZORVI_WARNINGS})
  if(ZORVI_SANITIZE OR NOT ZORVI_BUILD_BENCH)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# zr_program(NAME SOURCES f... DEPS t...): a tool or program in bin/.
function(zr_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_compile_options(${name} PRIVATE ${ZORVI_WARNINGS})
endfunction()

# zr_add_subfolders(): every sub-folder of the current folder; one without a CMakeLists.txt stops
# the configure rather than being left out unseen.
function(zr_add_subfolders)
  file(GLOB subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT subdirs)
  foreach(d ${subdirs})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${d})
      continue()
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${d} has no CMakeLists.txt")
    endif()
    add_subdirectory(${d})
  endforeach()
endfunction()
