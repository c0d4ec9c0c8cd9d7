# Precompiled headers: every target of the layers and tests parses the Qt and
# GoogleTest headers once, not once per file (cmake/pch/). The level follows
# the Qt libraries a target links: Core, Gui or Widget.
set(TARROWIND_PCH_DIR "${CMAKE_CURRENT_LIST_DIR}/pch")
set(TARROWIND_TEST_GROUPS "${CMAKE_CURRENT_LIST_DIR}/TestGroups.cmake")

# tarrowind_precompile(<target> <Core|Gui|Widget> [TEST])
function(tarrowind_precompile target level)
  if(NOT TARROWIND_PCH)
    return()
  endif()
  set(headers "${TARROWIND_PCH_DIR}/${level}Headers.h")
  if("TEST" IN_LIST ARGN)
    list(APPEND headers "${TARROWIND_PCH_DIR}/TestHeaders.h")
  endif()
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${headers}>")
endfunction()

# tarrowind_skip_glib_pch(<sources...>)
# GLib's headers use "signals" as a name, which the precompiled Qt headers
# define as a keyword: a file that includes GLib (GMime, libgsf) before Qt is
# built without the precompiled header.
function(tarrowind_skip_glib_pch)
  foreach(src ${ARGN})
    if(src MATCHES "\\.cpp$")
      file(STRINGS "${src}" glib REGEX "^[ \t]*#[ \t]*include[ \t]*<(glib|gio|gmime|gsf)" LIMIT_COUNT 1)
      if(glib)
        # Nor with others in one unity batch: their Qt headers would come
        # first.
        set_source_files_properties("${src}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                    SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# Our headers that include qpdf's, directly or through another of ours: a
# file that includes one of them includes qpdf's headers as well.
function(tarrowind_find_qpdf_headers out)
  file(GLOB_RECURSE headers "${CMAKE_SOURCE_DIR}/Common/*.h" "${CMAKE_SOURCE_DIR}/Converter/*.h"
       "${CMAKE_SOURCE_DIR}/Report/*.h" "${CMAKE_SOURCE_DIR}/tests/*.h" "${CMAKE_SOURCE_DIR}/bench/*.h")
  set(pattern "qpdf/")
  set(found "")
  set(grew TRUE)
  while(grew)
    set(grew FALSE)
    foreach(h ${headers})
      if(NOT h IN_LIST found)
        file(STRINGS "${h}" hit REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?(${pattern})" LIMIT_COUNT 1)
        if(hit)
          list(APPEND found "${h}")
          get_filename_component(base "${h}" NAME)
          string(REPLACE "." "\\." base "${base}")
          string(APPEND pattern "|${base}")
          set(grew TRUE)
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} "${pattern}" PARENT_SCOPE)
endfunction()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  tarrowind_find_qpdf_headers(TARROWIND_QPDF_INCLUDES)
endif()

# tarrowind_qpdf_cxx17(<sources...>)
# clang 14 with libstdc++ 12 cannot compile qpdf's JSON header as C++20 (a
# vector of a class not yet complete in a defaulted virtual destructor):
# under clang (the libFuzzer build) every file that includes qpdf's headers,
# directly or through ours, is compiled as C++17, alone and without the
# precompiled header, which is C++20. GCC compiles them as C++20.
function(tarrowind_qpdf_cxx17)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  foreach(src ${ARGN})
    if(src MATCHES "\\.cpp$")
      file(STRINGS "${src}" hit REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?(${TARROWIND_QPDF_INCLUDES})" LIMIT_COUNT 1)
      if(hit)
        set_source_files_properties("${src}" PROPERTIES COMPILE_OPTIONS "-std=c++17"
                                    SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# tarrowind_unity(<target> <batch>)
# Compiles <batch> of the target's files as one (CMake's unity build): the
# headers are parsed and the precompiled header loaded once per batch, not
# once per file. A file that cannot share a batch with others sets
# SKIP_UNITY_BUILD_INCLUSION (tarrowind_skip_glib_pch does so for GLib).
function(tarrowind_unity target batch)
  if(TARROWIND_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # In a batch every file is included into the batch's own file, so GCC
    # takes a test fixture in an anonymous namespace for one declared in a
    # header and warns about each test derived from it (350 warnings, none
    # of them true).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# tarrowind_no_moc(<target> <sources...>)
# A program whose own files declare no Qt meta-objects needs no moc run:
# each run and its (empty) generated file cost a few seconds of CPU.
function(tarrowind_no_moc target)
  foreach(src ${ARGN})
    file(STRINGS "${src}" meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"" LIMIT_COUNT 1)
    if(meta)
      return()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF)
endfunction()

# tarrowind_qt_level(<out> <libs...>): the precompile level of a target that
# links <libs>.
function(tarrowind_qt_level out)
  if("Qt6::Widgets" IN_LIST ARGN OR "Qt6::WebEngineWidgets" IN_LIST ARGN)
    set(${out} Widget PARENT_SCOPE)
  elseif("Qt6::Gui" IN_LIST ARGN)
    set(${out} Gui PARENT_SCOPE)
  else()
    set(${out} Core PARENT_SCOPE)
  endif()
endfunction()

# tarrowind_layer(<name> LIBS <targets...>)
# Makes the static library <name> from every .cpp and .h in the calling folder
# and its subfolders. Nothing to list by hand: a new module is a new file pair.
function(tarrowind_layer name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  tarrowind_qt_level(level ${ARG_LIBS})
  tarrowind_precompile(${name} ${level})
  tarrowind_skip_glib_pch(${sources})
  tarrowind_qpdf_cxx17(${sources})
  tarrowind_unity(${name} ${TARROWIND_UNITY_BATCH})
endfunction()

# tarrowind_test_suite(<name> DIR <folder> LIBS <targets...> [GUI])
# One test program per layer: every *_test.cpp in <folder>, with the shared
# main that gives each run its own temporary home, TZ, locale and XDG folders.
# GUI suites get the main that makes a QApplication in the program's look
# (GuiTestSupport) and the environment of the widget and WebEngine tests.
# GUIAPP suites run on a QGuiApplication (fonts and pictures, no widgets).
function(tarrowind_test_suite name)
  cmake_parse_arguments(ARG "GUI;GUIAPP" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  tarrowind_skip_glib_pch(${sources})
  tarrowind_qpdf_cxx17(${sources})
  tarrowind_unity(${name} ${TARROWIND_UNITY_BATCH})
  if(TARROWIND_SANITIZE)
    # The test files themselves are compiled without optimisation: the
    # sanitizers check them as strictly, and optimising the expanded test
    # macros took about half of the test build. The layers under test keep
    # the configuration's optimisation.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE GuiTestSupport ${ARG_LIBS})
    tarrowind_precompile(${name} Widget TEST)
  elseif(ARG_GUIAPP)
    target_link_libraries(${name} PRIVATE GuiAppTestSupport ${ARG_LIBS})
    tarrowind_precompile(${name} Gui TEST)
  else()
    target_link_libraries(${name} PRIVATE TestSupport ${ARG_LIBS})
    tarrowind_qt_level(level ${ARG_LIBS})
    tarrowind_precompile(${name} ${level} TEST)
  endif()
  set(env "TZ=UTC" "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "QT_QPA_PLATFORM=offscreen"
      "TARROWIND_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures")
  set(label "${name}")
  if(ARG_GUI)
    list(APPEND env "QTWEBENGINE_DISABLE_SANDBOX=1" "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
    # scripts/snapshots.sh runs the tests labelled "gui".
    set(label gui)
  endif()
  # One ctest test per GoogleTest suite (cmake/TestGroups.cmake), listed
  # when ctest starts, as the tests of a program change with its build.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_groups_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TG_PROGRAM \"${name}\")
set(TG_EXE \"$<TARGET_FILE:${name}>\")
set(TG_ENV \"${env}\")
set(TG_LABELS \"${label}\")
set(TG_LIST \"${CMAKE_CURRENT_BINARY_DIR}/${name}_groups_list.cmake\")
include(\"${TARROWIND_TEST_GROUPS}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tarrowind_fuzz_target(<name> LIBS <targets...>)
# tests/fuzz/<name>.cpp defines LLVMFuzzerTestOneInput. It always becomes a
# ctest runner that feeds it every seed in tests/fuzz/<name>/; with
# TARROWIND_FUZZ on a clang build it also becomes a libFuzzer program.
function(tarrowind_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(src "${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp")
  # The runner's main is the same for every target: compiled once.
  if(NOT TARGET FuzzRunnerMain)
    add_library(FuzzRunnerMain OBJECT "${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzRunner.cpp")
    target_link_libraries(FuzzRunnerMain PRIVATE Qt6::Core)
    set_target_properties(FuzzRunnerMain PROPERTIES AUTOMOC OFF AUTORCC OFF)
  endif()
  add_executable(fuzzrun_${name} ${src} $<TARGET_OBJECTS:FuzzRunnerMain>)
  tarrowind_skip_glib_pch(${src})
  tarrowind_qpdf_cxx17(${src})
  target_link_libraries(fuzzrun_${name} PRIVATE ${ARG_LIBS})
  tarrowind_no_moc(fuzzrun_${name} ${src})
  # The runners take the same flags: the first one's precompiled headers
  # serve them all.
  if(TARROWIND_PCH)
    get_property(first GLOBAL PROPERTY TARROWIND_FIRST_FUZZ_RUNNER)
    if(first)
      target_precompile_headers(fuzzrun_${name} REUSE_FROM ${first})
    else()
      tarrowind_qt_level(level ${ARG_LIBS})
      tarrowind_precompile(fuzzrun_${name} ${level})
      set_property(GLOBAL PROPERTY TARROWIND_FIRST_FUZZ_RUNNER fuzzrun_${name})
    endif()
  endif()
  add_test(NAME fuzz.${name}
           COMMAND fuzzrun_${name} "${CMAKE_SOURCE_DIR}/tests/fuzz/${name}")
  set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "TZ=UTC;LANG=C.UTF-8" TIMEOUT 300)
  if(TARROWIND_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()
