# hv_test_paths(<target> <fixtures dir>): the checkout's paths for a test program, in one generated
# file, with cmake/hv_test_paths.hpp seen by every file of the program (see that header for why).
function(hv_test_paths target fixtures)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
  file(GENERATE OUTPUT ${out} CONTENT "#include \"cmake/hv_test_paths.hpp\"
namespace hv::test_paths {
const char* const source_dir = \"${PROJECT_SOURCE_DIR}\";
const char* const fixtures_dir = \"${fixtures}\";
const char* const golden_out = \"${CMAKE_CURRENT_BINARY_DIR}/golden_out\";
const char* const server_program = \"$<$<TARGET_EXISTS:hv_server_main>:$<TARGET_FILE:hv_server_main>>\";
const char* const client_program = \"$<$<TARGET_EXISTS:hv_client_main>:$<TARGET_FILE:hv_client_main>>\";
}  // namespace hv::test_paths
")
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # g++ takes it inside the program's precompiled header (hv_pch), where it must come after the
  # header; clang's precompiled header holds system headers only.
  get_target_property(pch ${target} PRECOMPILE_HEADERS)
  if(NOT pch OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/hv_test_paths.hpp)
  endif()
endfunction()

# The standard and fmt headers that most files of a library include.
set(HV_PCH_COMMON <algorithm> <array> <cmath> <cstdint> <expected> <functional> <map> <memory> <optional>
    <span> <string> <string_view> <variant> <vector> <fmt/format.h>)

# Precompiled headers where they pay, as measured on whole builds: g++ loads its large ones eagerly,
# which costs about what they save on a library's files, so there only the test programs precompile
# GoogleTest; clang reads its own lazily and gains on every file, so in its builds (the sanitizer
# build) the libraries precompile their common headers too, and the test programs GoogleTest with them.
# hv_pch(<target> <headers...>): the target's precompiled header, when HV_PCH is on. Clang's holds
# system headers only: it names the files it was made from by their paths, which differ between
# checkouts, and the compiler cache hands it to every checkout.
function(hv_pch target)
  if(NOT HV_PCH OR NOT ARGN)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Clang's precompiled header names the folder it was built in, so through the compiler cache every
    # file that uses it misses in another clone (72 of 620 hits against 568 of 612 for g++'s): the
    # cache's hits in every later clone are worth more than the header's 29 % of one cold build.
    if(CMAKE_CXX_COMPILER_LAUNCHER)
      return()
    endif()
    # Without the time stamps of its inputs, a precompiled header passes clang's check when its files
    # are newer than it.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# A test file is mostly the standard, fmt and GoogleTest headers it includes: parsing them and
# generating their inline code is nine tenths of its compile time. The test programs are therefore
# compiled in batches of files, each batch one unit that includes its files, so that those headers are
# compiled once per batch. Every test file keeps its helpers in a namespace named after the file, so
# that two files of a batch never meet. The batch files include their files by relative paths: the
# compiler cache then finds the same units in every checkout.
option(HV_UNITY_TESTS "Compile the test programs' files in batches" ON)
set(HV_UNITY_BATCH 8 CACHE STRING "Files per batch")
# The libraries' own files can be batched the same way (the simulation library compiled in batches
# took 2.6 times less processor time than file by file), in the order CMake lists them; their
# file-local names then must differ across the files of a library, a clash being a compile error.
option(HV_UNITY_LIBS "Compile the libraries' files in batches" ON)

# hv_unity_batches(<target> <folder>): the target's files under <folder> of its source folder (those
# without options of their own) compiled through batch files instead of one by one. The batch files
# include them by relative paths, unlike CMake's own unity build, whose absolute paths would make
# every batch miss the compiler cache in a fresh clone.
function(hv_unity_batches target folder)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  get_target_property(bin_dir ${target} BINARY_DIR)
  set(batched)
  foreach(src ${srcs})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${src_dir})
    string(FIND "${src}" "${src_dir}/${folder}" at)
    if(NOT at EQUAL 0 OR NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} COMPILE_OPTIONS)
    if(defs OR opts)
      continue()
    endif()
    list(APPEND batched ${src})
  endforeach()
  list(SORT batched)
  set(dir ${bin_dir}/${target}_batches)
  set(index 0)
  set(count 0)
  set(content)
  set(batch_files)
  foreach(src ${batched})
    file(RELATIVE_PATH rel ${dir} ${src})
    string(APPEND content "#include \"${rel}\"\n")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL HV_UNITY_BATCH)
      file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
      list(APPEND batch_files ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(count 0)
      set(content)
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
    list(APPEND batch_files ${dir}/batch_${index}.cpp)
  endif()
  target_sources(${target} PRIVATE ${batch_files})
  # g++ takes a file included by a batch for a header and warns of every class of it that uses the
  # file's own anonymous namespace, which in a source file is what that namespace is for.
  if(batch_files AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS
                                -Wno-subobject-linkage)
  endif()
endfunction()

# hv_library(<name> DEPS <targets...> [TEST_DEPS <targets...>] [PCH <headers...>] [TEST_SHARDS <n>])
#
# Every library folder is one static library of the same name. Its sources are the .cpp files of the
# folder and its subfolders (tests/ excepted); its tests are tests/*.cpp, built into one program
# <name>_tests that CTest runs as one test, or as TEST_SHARDS tests <name>.1 ... <name>.n each running
# its share of the program's tests (the names are in the global property <name>_TEST_NAMES). Headers are included from the project root
# ("hv_json/reader.hpp"). PCH names the system headers to precompile for the library and its tests.
function(hv_library name)
  cmake_parse_arguments(ARG "" "TEST_SHARDS" "DEPS;TEST_DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  if(HV_UNITY_LIBS)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL hv_unity_batches [[${name}]] [[]])")
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  # A lower library that has no sources yet makes no target; depend only on those that exist.
  set(deps)
  foreach(dep ${ARG_DEPS})
    if(dep MATCHES "^hv_" AND NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND deps ${dep})
  endforeach()
  target_link_libraries(${name} PUBLIC ${deps})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    hv_pch(${name} ${ARG_PCH})
  endif()

  if(HV_TESTS)
    file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_srcs)
      add_executable(${name}_tests ${test_srcs})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
      # Test files are built for a quick build, not a quick run: the code under test keeps the
      # build's own optimisation, and a test file spends its time in the library. On a small CI
      # machine this takes minutes off the two builds.
      target_compile_options(${name}_tests PRIVATE $<IF:$<BOOL:${HV_SANITIZE}>,-O0,-Og>)
      # GoogleTest parsed once per program rather than once per file.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        hv_pch(${name}_tests <gtest/gtest.h> <string> <vector> <optional> <fmt/format.h>
               ${PROJECT_SOURCE_DIR}/cmake/hv_test_paths.hpp)
      else()
        hv_pch(${name}_tests <gtest/gtest.h> ${ARG_PCH})
      endif()
      if(HV_FUZZ)
        # The fuzzers are guided by the coverage of the libraries; the tests themselves need none.
        target_compile_options(${name}_tests PRIVATE -fno-sanitize=fuzzer-no-link)
      endif()
      hv_test_paths(${name}_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures)
      if(HV_UNITY_TESTS)
        # After the folder's own CMakeLists, which may still give a file definitions of its own.
        # (A deferred call reads its arguments' variables when it runs: the name goes in as text.)
        cmake_language(EVAL CODE "cmake_language(DEFER CALL hv_unity_batches [[${name}_tests]] [[tests/]])")
      endif()
      # A program far longer than the others runs in shards, so that CTest spreads it over the
      # processors instead of waiting for it alone at the end. Each shard is its own process, given
      # its part of the tests by GoogleTest's shard variables.
      if(ARG_TEST_SHARDS AND ARG_TEST_SHARDS GREATER 1)
        set(test_names)
        foreach(shard RANGE 1 ${ARG_TEST_SHARDS})
          math(EXPR index "${shard} - 1")
          add_test(NAME ${name}.${shard} COMMAND ${name}_tests)
          set_tests_properties(${name}.${shard} PROPERTIES TIMEOUT 900
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
          list(APPEND test_names ${name}.${shard})
        endforeach()
      else()
        add_test(NAME ${name} COMMAND ${name}_tests)
        set_tests_properties(${name} PROPERTIES TIMEOUT 900)
        set(test_names ${name})
      endif()
      set_property(GLOBAL PROPERTY ${name}_TEST_NAMES ${test_names})
    endif()
  endif()
endfunction()

# The project's libraries that exist so far (a library folder without sources makes no target).
function(hv_existing_libraries out)
  set(libs)
  foreach(lib hv_client hv_audio hv_server hv_rating hv_net hv_sim hv_json)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# hv_programs(<suffix-free glob dir> <extra link libs...>): one program per .cpp file of the folder.
function(hv_programs)
  cmake_parse_arguments(ARG "" "" "LIBS;OPTIONS" ${ARGN})
  hv_existing_libraries(libs)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(src ${srcs})
    get_filename_component(prog ${src} NAME_WE)
    add_executable(${prog} ${src})
    target_link_libraries(${prog} PRIVATE ${libs} ${ARG_LIBS})
    if(ARG_OPTIONS)
      target_link_options(${prog} PRIVATE ${ARG_OPTIONS})
    endif()
  endforeach()
endfunction()
