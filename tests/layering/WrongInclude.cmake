# WrongInclude.cmake: configures a copy of the tree in which a folder includes a header of a folder that the
# table of layers keeps above it, and links that folder's target as well, so that only the table can refuse
# it. Passes when the configuration fails and names the include.
#   cmake -DSOURCE=<tree> -DSCRATCH=<folder> -DFILE=<file to change> -DHEADER=<header it includes>
#         -DLIST=<CMakeLists.txt of its folder> -DLINK=<target that folder then links> -P WrongInclude.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
foreach(item CMakeLists.txt CMakePresets.json cmake main page platform support telquar8 bench webserver assets)
  file(COPY "${SOURCE}/${item}" DESTINATION "${SCRATCH}/tree")
endforeach()

file(APPEND "${SCRATCH}/tree/${FILE}" "#include \"${HEADER}\"\n")
get_filename_component(folder "${LIST}" DIRECTORY)
file(READ "${SCRATCH}/tree/${LIST}" list)
string(REGEX MATCH "add_library\\(([A-Za-z_]+)" first "${list}")
file(APPEND "${SCRATCH}/tree/${LIST}" "target_link_libraries(${CMAKE_MATCH_1} PUBLIC ${LINK})\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SCRATCH}/tree" -B "${SCRATCH}/build" -DNOLVET_TESTS=OFF
                        -DNOLVET_LTO=OFF RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${SCRATCH}")
cmake_path(GET HEADER PARENT_PATH included)
set(expected "${FILE} includes ${HEADER}, but the table of layers does not let ${folder}/ include ${included}/")
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
if(status EQUAL 0)
  message(FATAL_ERROR "The configuration took ${FILE} including ${HEADER}:\n${output}")
endif()
string(FIND "${flat}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The configuration failed, but not by naming the include (${expected}):\n${output}")
endif()
message(STATUS "Refused: ${expected}")
