# Run by ctest before it runs anything (a TEST_INCLUDE_FILES script): lists
# the test program's tests and adds one ctest test per GoogleTest suite, run
# as `--gtest_filter=<suite>.*` in one process.
#
# Why per suite and not per test: with the sanitizers a test program's start
# costs 0.5 to 2 s of CPU (relocations, the QApplication, the leak check at
# exit), which for 1,300 single-test processes was a quarter of the whole
# test run. The shared test main gives every test its own data folder, so the
# tests of a suite do not see each other's files; every test still passes or
# fails on its own in the program's output.
#
# Set before including: TG_PROGRAM (ctest name prefix), TG_EXE, TG_ENV,
# TG_LABELS, TG_LIST (where the listed suites are kept between runs).

function(tarrowind_add_test_groups)
  if(NOT EXISTS "${TG_EXE}")
    add_test(${TG_PROGRAM}_NOT_BUILT "${TG_EXE}")
    return()
  endif()
  if(NOT EXISTS "${TG_LIST}" OR "${TG_EXE}" IS_NEWER_THAN "${TG_LIST}")
    execute_process(COMMAND "${TG_EXE}" --gtest_list_tests
                    OUTPUT_VARIABLE listed RESULT_VARIABLE rc TIMEOUT 120
                    ENCODING UTF-8)
    if(NOT rc EQUAL 0)
      # The program cannot even list its tests: one test that runs it fails
      # the run and shows why.
      add_test(${TG_PROGRAM}_CANNOT_LIST "${TG_EXE}" --gtest_list_tests)
      set_tests_properties(${TG_PROGRAM}_CANNOT_LIST PROPERTIES ENVIRONMENT "${TG_ENV}" WILL_FAIL FALSE)
      return()
    endif()
    set(suites "")
    set(counts "")
    string(REPLACE "\n" ";" lines "${listed}")
    set(current "")
    set(count 0)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*$" "" line "${line}")
      if(line MATCHES "^[^ ].*\\.[ ]*$")
        if(current)
          list(APPEND suites "${current}")
          list(APPEND counts ${count})
        endif()
        string(STRIP "${line}" current)
        string(REGEX REPLACE "\\.$" "" current "${current}")
        set(count 0)
      elseif(line MATCHES "^  [^ ]")
        string(STRIP "${line}" name)
        if(NOT name MATCHES "^DISABLED_")
          math(EXPR count "${count} + 1")
        endif()
      endif()
    endforeach()
    if(current)
      list(APPEND suites "${current}")
      list(APPEND counts ${count})
    endif()
    file(WRITE "${TG_LIST}" "set(TG_SUITES \"${suites}\")\nset(TG_COUNTS \"${counts}\")\n")
  endif()
  include("${TG_LIST}")
  list(LENGTH TG_SUITES n)
  if(n EQUAL 0)
    return()
  endif()
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    list(GET TG_SUITES ${i} suite)
    list(GET TG_COUNTS ${i} count)
    if(count EQUAL 0)
      continue() # only disabled tests
    endif()
    # The limit each test had alone, a little per further test.
    math(EXPR limit "300 + 60 * (${count} - 1)")
    set(test "${TG_PROGRAM}.${suite}")
    add_test("${test}" "${TG_EXE}" "--gtest_filter=${suite}.*")
    set_tests_properties("${test}" PROPERTIES ENVIRONMENT "${TG_ENV}" TIMEOUT ${limit} LABELS "${TG_LABELS}")
  endforeach()
endfunction()

tarrowind_add_test_groups()
