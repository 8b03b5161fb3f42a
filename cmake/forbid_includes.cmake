# cmake -DLAYER_DIR=<folder> -DFORBIDDEN=<regex> -P forbid_includes.cmake: fails, naming each
# line, when a source of the folder has a line that matches FORBIDDEN (an include of a layer
# it must not know).
file(GLOB_RECURSE sources ${LAYER_DIR}/*.cpp ${LAYER_DIR}/*.hpp)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "${FORBIDDEN}")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "${LAYER_DIR} may not include these:${found}")
endif()
