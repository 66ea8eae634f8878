# Shared build settings and helpers.

set(TARKA_WARNINGS -Wall -Wextra)
if(TARKA_WERROR)
  list(APPEND TARKA_WARNINGS -Werror)
endif()
add_compile_options(${TARKA_WARNINGS})

# Compressed debug sections on the host: each test links most of the system, and
# the sanitizer builds' debug info otherwise fills tens of gigabytes.
# Symbolizers and gdb read the compressed sections as they are.
if(NOT TARKA_TARGET)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# Debug information: "full", or "lines" (line tables and function names only,
# -g1). Backtraces, sanitizer reports and profiles keep their file:line with
# "lines", and compiling costs about a quarter less; scripts/test builds so.
set(TARKA_DEBUG_INFO "full" CACHE STRING "Debug information: full or lines")
if(TARKA_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(NOT TARKA_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "TARKA_DEBUG_INFO must be full or lines, not '${TARKA_DEBUG_INFO}'")
endif()

# LLVM's linker on the host where it is installed: each test links most of the
# system, and lld does that in about half the time of the default linker.
# TARKA_LINKER=default keeps the toolchain's own.
set(TARKA_LINKER "lld" CACHE STRING "Host linker: lld or default")
if(NOT TARKA_TARGET AND TARKA_LINKER STREQUAL "lld")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TARKA_HAVE_LLD)
  if(TARKA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(TARKA_FUZZ)
  # Coverage for the libFuzzer targets; only their executables link the fuzzer main.
  # UBSan must stop the run: a recovered report would let the fuzz step pass.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TARKA_SANITIZE)
  string(REPLACE ";" "," _san "${TARKA_SANITIZE}")
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_san})
endif()

# add_subdirectory for each folder that has a CMakeLists.txt, so work in progress
# elsewhere in the tree never blocks a build.
# A macro, so variables that a folder exports with PARENT_SCOPE reach the caller.
macro(tarka_optional_subdirs)
  foreach(_tarka_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_tarka_dir}/CMakeLists.txt)
      add_subdirectory(${_tarka_dir})
    endif()
  endforeach()
endmacro()

# Test code (not the code under test, which keeps the build's own flags) is not
# optimized: it compiles in about two thirds of the time and checks the same.
set(TARKA_TEST_CODE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-O0>)

# tarka_test(name SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest executable registered with CTest. Tests labelled "concurrency" also
# run in the ThreadSanitizer build; with TARKA_CONCURRENCY_ONLY the others are skipped.
function(tarka_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(TARKA_CONCURRENCY_ONLY AND NOT "concurrency" IN_LIST T_LABELS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TARKA_TEST_CODE_OPTIONS})
  # Header-only helpers of tests/support ("support/command_output.h") for every test.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  # A board root of its own: tests of one folder would otherwise share the one
  # beside their binaries, files and all, while ctest runs them side by side.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TARKA_BUILD_DIR=${CMAKE_BINARY_DIR};TARKA_SOURCE_DIR=${CMAKE_SOURCE_DIR};TARKA_BOARD_ROOT=${CMAKE_BINARY_DIR}/board-roots/${name}"
    TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Shared helpers of a test folder, compiled once into an object library that
# every test of the folder links (each test still carries every helper object,
# as if the files were its own). Usage requirements come from the targets among
# LIBS. Sets <out> in the caller to the library's name, or to "" when there is
# nothing to share.
function(tarka_test_helpers out)
  cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
  set(${out} "" PARENT_SCOPE)
  if(NOT H_SOURCES)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${rel}" rel)
  set(lib test_helpers_${rel})
  add_library(${lib} OBJECT ${H_SOURCES})
  target_compile_options(${lib} PRIVATE ${TARKA_TEST_CODE_OPTIONS})
  target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  foreach(dep ${H_LIBS} GTest::gtest Threads::Threads)
    if(TARGET ${dep})
      target_link_libraries(${lib} PRIVATE ${dep})
    endif()
  endforeach()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

# One test executable per "*_test.cpp" in the calling folder, linked with LIBS.
# Files named "*_concurrency_test.cpp" are labelled "concurrency" (also run under
# ThreadSanitizer). Shared helpers of the folder ("*.cpp" without "_test") are
# linked into every test of the folder.
function(tarka_test_dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(helpers ${all})
  if(tests)
    list(REMOVE_ITEM helpers ${tests})
  endif()
  # The concurrency-only build makes just the "*_concurrency_test" executables.
  if(TARKA_CONCURRENCY_ONLY AND NOT "concurrency" IN_LIST T_LABELS)
    list(FILTER tests INCLUDE REGEX "_concurrency_test\\.cpp$")
  endif()
  if(NOT tests)
    return()
  endif()
  tarka_test_helpers(helper_lib SOURCES ${helpers} LIBS ${T_LIBS})
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(labels ${T_LABELS})
    if(name MATCHES "_concurrency_test$")
      list(APPEND labels concurrency)
    endif()
    tarka_test(${name} SOURCES ${src} LIBS ${T_LIBS} ${helper_lib} LABELS ${labels})
  endforeach()
endfunction()
