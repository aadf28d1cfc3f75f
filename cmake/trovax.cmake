# Small helpers shared by every folder's CMakeLists.txt.

# Adds the named folders (or, without names, every immediate subfolder) that hold a
# CMakeLists.txt, in name order.
function(trovax_add_subdirs)
  if(ARGN)
    set(dirs ${ARGN})
  else()
    file(GLOB entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT entries)
    set(dirs ${entries})
  endif()
  foreach(d ${dirs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# trovax_library(<target> [DEPS <libs>...])
# A static library of every .cpp/.c file in the calling folder.
function(trovax_library target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${srcs})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
endfunction()

# trovax_add_sources(<target>)
# Adds every .cpp/.c file in the calling folder to a library made in another folder.
function(trovax_add_sources target)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  target_sources(${target} PRIVATE ${srcs})
endfunction()

# trovax_test(<target> LABEL <label> [DEPS <libs>...] [SOURCES <extra>...])
# One test executable of every *_test.cpp in the calling folder, its cases discovered
# into CTest under the given label (unit, integration, token, network, gui, slow).
function(trovax_test target)
  cmake_parse_arguments(A "" "LABEL" "DEPS;SOURCES" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${target} ${srcs} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    TROVAX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TROVAX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${A_LABEL}
    DISCOVERY_TIMEOUT 120)
endfunction()

# trovax_fuzz(<name> SOURCE <file> DEPS <libs>...)
# In the fuzz tree (TROVAX_FUZZ) a libFuzzer target. In the test tree a plain build of the
# same entry point that replays the target's seed corpus (fuzz/corpus/<name>) and its
# regression inputs (fuzz/regressions/<name>), a unit test.
function(trovax_fuzz name)
  cmake_parse_arguments(A "" "SOURCE" "DEPS" ${ARGN})
  if(TROVAX_FUZZ)
    add_executable(${name}_fuzz ${A_SOURCE})
    target_link_libraries(${name}_fuzz PRIVATE ${A_DEPS})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name}_replay ${A_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${A_DEPS})
    # A regression folder made later is picked up by the next build.
    file(GLOB regressions CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/regressions/${name})
    add_test(NAME fuzz_replay_${name}
             COMMAND ${name}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} ${regressions})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endfunction()

# trovax_bench(<name> SOURCE <file> DEPS <libs>...)
function(trovax_bench name)
  cmake_parse_arguments(A "" "SOURCE" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name}_bench ${A_SOURCE})
  target_link_libraries(${name}_bench PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
