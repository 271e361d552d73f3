# ostrel_package(<target> [QT] [DEPS <libs>...] [TEST_DEPS <libs>...] [EXCLUDE <files>...])
#
# One folder, one static library: every *.cpp of the calling folder except
# *_test.cpp goes into <target>; the *_test.cpp files form <target>_test, which
# is registered with CTest test by test (*_screenshot_test.cpp files are left
# to ostrel_screenshot_test). QT turns on moc and runs the tests on
# the offscreen platform.
function(ostrel_package target)
  cmake_parse_arguments(PKG "QT" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests} "")
  # Screenshot programs run under a virtual display: ostrel_screenshot_test.
  list(FILTER tests EXCLUDE REGEX "_screenshot_test\\.cpp$")
  foreach(ex ${PKG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT sources AND NOT headers)
    return()  # a package folder whose first files are still to come
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_link_libraries(${target} PUBLIC ${PKG_DEPS})
  if(PKG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  if(tests)
    ostrel_tests(${target}_test ${tests} DEPS ${target} ${PKG_TEST_DEPS})
    if(PKG_QT)
      set_target_properties(${target}_test PROPERTIES AUTOMOC ON)
    endif()
  endif()
endfunction()

# ostrel_tests(<target> <sources>... [DEPS <libs>...] [ENV <VAR=value>...]
#              [RESOURCE_LOCK <name>] [TIMEOUT <seconds>])
# A GoogleTest program registered with CTest, one CTest entry per test. With
# RESOURCE_LOCK no two of its entries (nor of any program naming the same lock)
# run at once: for tests that hold a fixed port. TIMEOUT: each entry's limit
# (120 s unless given).
function(ostrel_tests target)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT" "DEPS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_UNPARSED_ARGUMENTS})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT ${T_TIMEOUT} LABELS ${target} ${lock})
  ostrel_test_program(${target})
endfunction()

# Every test program is known by name, and its CTest entries carry that name as
# their label, so that a run can pick programs (ostrel_test_set below).
function(ostrel_test_program target)
  set_property(GLOBAL APPEND PROPERTY OSTREL_TEST_PROGRAMS ${target})
endfunction()

# True in `out` when `target` links Qt, directly or through its libraries.
function(ostrel_links_qt target out)
  set(todo ${target})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t MATCHES "^(Qt6::|QCoro)")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    list(APPEND todo ${libs})
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# A named set of test programs: every program that links no Qt, plus the
# programs named after the set's name. Built together by the target <set> and
# named, one per line, in <set>.txt of the build for `ctest -L`
# (scripts/test --no-qt, --windowless). Called after every folder is added.
#   no_qt_tests       the programs that link no Qt
#   windowless_tests  those and the UI's programs that open no window (they run
#                     offscreen, each in well under a minute sanitized)
function(ostrel_test_set set)
  get_property(programs GLOBAL PROPERTY OSTREL_TEST_PROGRAMS)
  set(picked)
  foreach(p ${programs})
    ostrel_links_qt(${p} qt)
    if(NOT qt)
      list(APPEND picked ${p})
    endif()
  endforeach()
  foreach(p ${ARGN})
    if(NOT p IN_LIST programs)
      message(FATAL_ERROR "ostrel_test_set(${set}): no test program ${p}")
    endif()
    list(APPEND picked ${p})
  endforeach()
  add_custom_target(${set})
  if(picked)
    add_dependencies(${set} ${picked})
  endif()
  list(JOIN picked "\n" lines)
  file(WRITE ${PROJECT_BINARY_DIR}/${set}.txt "${lines}\n")
endfunction()

# Adds every direct subfolder of the calling folder that has a CMakeLists.txt,
# so a new package needs no edit of its parent.
function(ostrel_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The application's asset folder in the build: data/assets beside app.so, the
# folder the UI resolves "assets/…" names against. ui/artwork makes the
# pictures, sounds and icons into it.
set(OSTREL_ASSET_DIR ${PROJECT_BINARY_DIR}/bin/data/assets)

# ostrel_screenshot_test(<target> <sources>... [DEPS <libs>...])
#
# A GoogleTest program that shows widgets in real windows on a virtual X
# display and writes screenshots/<name>.png in the build tree through
# ui/foundation/testing/screenshot.h, for review. One CTest entry, run under `xvfb-run -a`
# on the xcb platform; skipped, not failed, where xvfb-run is missing.
function(ostrel_screenshot_test target)
  cmake_parse_arguments(S "" "" "DEPS" ${ARGN})
  add_executable(${target} ${S_UNPARSED_ARGUMENTS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_definitions(${target} PRIVATE OSTREL_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
  target_link_libraries(${target} PRIVATE ${S_DEPS} Qt6::Widgets Qt6::Test GTest::gtest_main Threads::Threads)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  add_test(NAME ${target} COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/under_xvfb.sh $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb" SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS ${target})
  ostrel_test_program(${target})
endfunction()
