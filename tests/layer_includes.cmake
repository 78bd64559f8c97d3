# Checks that the program's folders include one another only down the
# layers: every #include "FOLDER/NAME" of a non-test file names its own
# folder or one that its layer uses (a wing of the host layer is a folder
# of its own, platform/WING; platform/ alone is its top level). The layers
# come from CMakeLists.txt as LAYER_USES, "folder:used,used folder:..."
# bottom first; a layer may use only layers listed before it, so the
# folders form a DAG.
#   cmake -DSOURCE_DIR=... -DLAYER_USES=... -P layer_includes.cmake
cmake_minimum_required(VERSION 3.25)
separate_arguments(layers UNIX_COMMAND "${LAYER_USES}")
set(known)
set(failures)
foreach(entry ${layers})
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 layer)
  list(LENGTH fields count)
  set(uses)
  if(count GREATER 1)
    list(GET fields 1 used)
    string(REPLACE "," ";" uses "${used}")
  endif()
  foreach(used ${uses})
    if(NOT used IN_LIST known)
      list(APPEND failures "layer ${layer} uses ${used}, which is not below it")
    endif()
  endforeach()
  set(uses_${layer} ${layer} ${uses})
  list(APPEND known ${layer})
endforeach()

foreach(layer ${known})
  file(GLOB files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  list(FILTER files EXCLUDE REGEX "_test\\.cpp$")
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"(([^\"]*)/)?[^/\"]+\".*" "\\2" folder "${line}")
      if(NOT folder IN_LIST uses_${layer})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        list(APPEND failures "${name} includes ${folder}/, which ${layer}/ may not use")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
message(STATUS "Every include runs down the layers: ${known}")
