# Shared compile settings for every library, test and benchmark of the project.

set(MORVANE_SOURCE_ROOT ${CMAKE_SOURCE_DIR})

add_library(morvane_options INTERFACE)
target_include_directories(morvane_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(morvane_options INTERFACE -Wall -Wextra)
if(MORVANE_WERROR)
  target_compile_options(morvane_options INTERFACE -Werror)
endif()
if(MORVANE_SANITIZE)
  target_compile_options(morvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # GCC's flow analysis reports false "may be used uninitialized" warnings on
  # sanitizer-instrumented std::variant code; the plain builds keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(morvane_options INTERFACE -Wno-maybe-uninitialized)
  endif()
  target_link_options(morvane_options INTERFACE -fsanitize=address,undefined)
endif()
if(MORVANE_FUZZ)
  # Libraries carry coverage for libFuzzer; each fuzz target links the fuzzer itself.
  target_compile_options(morvane_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(morvane_options INTERFACE -fsanitize=address,undefined)
endif()

# morvane_library(<name> SOURCES ... DEPS ...): one library per top-level folder.
function(morvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(morvane_${name} STATIC ${ARG_SOURCES})
  add_library(morvane::${name} ALIAS morvane_${name})
  target_link_libraries(morvane_${name} PUBLIC morvane_options ${ARG_DEPS})
  morvane_register_library(morvane_${name})
endfunction()

# Notes a library of the project for the layout manifest below.
function(morvane_register_library target)
  set_property(GLOBAL APPEND PROPERTY MORVANE_LIBRARY_TARGETS ${target})
endfunction()

# Writes <build>/module_manifest.tsv, one row per library of the project: its
# folder, the folders of the project libraries it declares (directly) and
# whether it links Qt. The include check (tests/build) reads it.
function(morvane_write_module_manifest)
  get_property(targets GLOBAL PROPERTY MORVANE_LIBRARY_TARGETS)
  set(rows "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    set(deps "")
    set(qt 0)
    foreach(link IN LISTS links)
      if(link MATCHES "^Qt6::")
        set(qt 1)
      endif()
      if(NOT TARGET ${link})
        continue()
      endif()
      get_target_property(real ${link} ALIASED_TARGET)
      if(NOT real)
        set(real ${link})
      endif()
      # A QML module's plugin target stands for its library.
      string(REGEX REPLACE "plugin$" "" real ${real})
      if(real IN_LIST targets)
        get_target_property(dep_dir ${real} SOURCE_DIR)
        file(RELATIVE_PATH dep_folder ${CMAKE_SOURCE_DIR} ${dep_dir})
        list(APPEND deps ${dep_folder})
      endif()
    endforeach()
    list(JOIN deps " " deps)
    string(APPEND rows "${folder}\t${deps}\t${qt}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/module_manifest.tsv "${rows}")
endfunction()

# morvane_test(<name> SOURCES ... DEPS ...): one GoogleTest executable per library.
function(morvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(MORVANE_SANITIZE)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
  endif()
  target_link_libraries(${name} PRIVATE morvane_options GTest::gtest GTest::gmock GTest::gtest_main ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "MORVANE_SOURCE_ROOT=${CMAKE_SOURCE_DIR}")
endfunction()

# morvane_folder_library(<name> DEPS ...): a library of every .cpp below the
# calling folder; an interface library while the folder has no sources yet.
function(morvane_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    morvane_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  else()
    add_library(morvane_${name} INTERFACE)
    add_library(morvane::${name} ALIAS morvane_${name})
    target_link_libraries(morvane_${name} INTERFACE morvane_options ${ARG_DEPS})
  endif()
endfunction()

# morvane_folder_tests(<name> DEPS ...): one GoogleTest executable of every
# .cpp below the calling folder, once it has any.
function(morvane_folder_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    morvane_test(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()
