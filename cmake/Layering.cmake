# Layering.cmake: the layers as CMake sees them. A file that includes "folder/header.h" of another folder of
# the tree must sit in a folder that the table below lets include that folder, and whose targets link a
# target of that folder themselves, so that no layer leans on another through the accident of link order.
# A folder's targets are those with sources in it; a header-only folder has an INTERFACE target that lists
# its headers.

# Which folder may include which: the run on top, the page and the binding below it, the vocabulary and the
# seam below them, each system's services below those, the library on its own. A folder of the product
# missing here is an error; the tests and the benchmark may include any folder they link.
set(NOLVET_LAYERS
    "main: support page platform"
    "support: platform telquar8"
    "page: platform"
    "platform:"
    "platform/posix: platform"
    "platform/windows: platform"
    "telquar8:")
set(NOLVET_UNLAYERED_FOLDERS "^(tests|bench)(/|$)")

# The folders that `folder` may include, in `result`; "*" for any.
function(nolvet_allowed_includes folder result)
  if(folder MATCHES "${NOLVET_UNLAYERED_FOLDERS}")
    set(${result} "*" PARENT_SCOPE)
    return()
  endif()
  foreach(row IN LISTS NOLVET_LAYERS)
    string(REGEX MATCH "^([^:]+):(.*)$" matched "${row}")
    if(CMAKE_MATCH_1 STREQUAL folder)
      string(STRIP "${CMAKE_MATCH_2}" allowed)
      separate_arguments(allowed UNIX_COMMAND "${allowed}")
      set(${result} "${allowed}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "NOTFOUND" PARENT_SCOPE)
endfunction()

# The folder of each source of `target` that lies in the source tree (not in the build folder), relative to
# the tree's top.
function(nolvet_target_folders target result)
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  set(folders)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${directory}" NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE generated)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside)
    if(inside AND NOT generated)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
      cmake_path(GET relative PARENT_PATH folder)
      list(APPEND folders "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${result} "${folders}" PARENT_SCOPE)
endfunction()

# Fails the configuration, naming each folder and the folder it includes against the table or without
# linking it.
function(nolvet_check_layering)
  set(directories "${PROJECT_SOURCE_DIR}")
  set(targets)
  while(directories)
    list(POP_FRONT directories directory)
    get_property(below DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    get_property(here DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND directories ${below})
    list(APPEND targets ${here})
  endwhile()

  set(folders)
  foreach(target IN LISTS targets)
    nolvet_target_folders(${target} own)
    string(MAKE_C_IDENTIFIER "${target}" key)
    set(folders_of_${key} "${own}")
    list(APPEND folders ${own})
  endforeach()
  list(REMOVE_DUPLICATES folders)

  # What each folder's targets link, named by the linked targets' folders.
  foreach(target IN LISTS targets)
    string(MAKE_C_IDENTIFIER "${target}" key)
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    set(linked)
    foreach(item IN LISTS direct interface)
      if(item AND TARGET "${item}")
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
          set(item "${aliased}")
        endif()
        get_target_property(imported "${item}" IMPORTED)
        if(NOT imported)
          string(MAKE_C_IDENTIFIER "${item}" linkedKey)
          list(APPEND linked ${folders_of_${linkedKey}})
        endif()
      endif()
    endforeach()
    foreach(folder IN LISTS folders_of_${key})
      string(MAKE_C_IDENTIFIER "${folder}" folderKey)
      list(APPEND links_of_${folderKey} ${linked})
    endforeach()
  endforeach()

  set(problems)
  foreach(folder IN LISTS folders)
    string(MAKE_C_IDENTIFIER "${folder}" folderKey)
    nolvet_allowed_includes("${folder}" allowed)
    if(allowed STREQUAL "NOTFOUND")
      list(APPEND problems "${folder}/ has no row in the table of layers (cmake/Layering.cmake)")
      continue()
    endif()
    file(GLOB files LIST_DIRECTORIES false "${PROJECT_SOURCE_DIR}/${folder}/*.h" "${PROJECT_SOURCE_DIR}/${folder}/*.c"
         "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
      file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"/]+\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"(([^\"]+)/[^\"/]+)\".*$" "\\1" header "${line}")
        cmake_path(GET header PARENT_PATH included)
        list(FIND folders "${included}" known)
        list(FIND links_of_${folderKey} "${included}" linked)
        list(FIND allowed "${included}" permitted)
        cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE name)
        if(included STREQUAL folder OR known EQUAL -1)
          continue()
        elseif(permitted EQUAL -1 AND NOT allowed STREQUAL "*")
          list(APPEND problems "${name} includes ${header}, but the table of layers does not let ${folder}/ include ${included}/")
        elseif(linked EQUAL -1)
          list(APPEND problems "${name} includes ${header}, but no target of ${folder}/ links one of ${included}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Layering: a folder includes headers that its layer may not, or does not link:\n  ${text}")
  endif()
endfunction()
