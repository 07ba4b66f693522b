# fast-tests.cmake, run by debian/rules as cmake -DBUILD=FOLDER -DJOBS=N -P debian/fast-tests.cmake: the
# tests of the package's build that need neither root, nor a web server, nor Wine, run by ctest in FOLDER.
# They are the tests that the gtest programs below run, picked by the program each test starts rather than
# by its name, so that a new case of theirs is in and a new test elsewhere stays out.
cmake_minimum_required(VERSION 3.25)
set(programs nolvet_process_tests nolvet_tests nolvet_e2e_tests telquar8_tests)
execute_process(COMMAND ctest --test-dir ${BUILD} --show-only=json-v1 OUTPUT_VARIABLE json
                COMMAND_ERROR_IS_FATAL ANY)
string(JSON count LENGTH "${json}" tests)
set(numbers)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON program ERROR_VARIABLE none GET "${json}" tests ${index} command 0)
    if(none)
      continue()
    endif()
    get_filename_component(program "${program}" NAME)
    if(program IN_LIST programs)
      math(EXPR number "${index} + 1")
      list(APPEND numbers ${number})
    endif()
  endforeach()
endif()
if(NOT numbers)
  message(FATAL_ERROR "fast-tests.cmake: ${BUILD} has no test of ${programs}")
endif()
list(LENGTH numbers selected)
message(STATUS "fast-tests.cmake: ${selected} of ${count} tests, those of ${programs}")
list(JOIN numbers "," list)
execute_process(COMMAND ctest --test-dir ${BUILD} -j ${JOBS} --output-on-failure --no-tests=error -I 0,0,0,${list}
                COMMAND_ERROR_IS_FATAL ANY)
