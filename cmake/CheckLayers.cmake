# Refuses an include that reaches up a layer. The layers, from the bottom up:
#   platform < Common < loading < online < collection < session < app
# A source file may include headers of its own layer and of the layers below it. Run as
#   cmake -DROOT=<source folder> -P CheckLayers.cmake
# It prints every offending include and fails when there is one.
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: set ROOT to the source folder")
endif()
set(layers platform Common loading online collection session app)
set(offences "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" top "${line}")
      list(FIND layers "${top}" included)
      if(included GREATER rank)
        file(RELATIVE_PATH shown ${ROOT} ${source})
        string(STRIP "${line}" line)
        string(APPEND offences "  ${shown}: ${line} (${layer} may not include ${top})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "Includes that reach up a layer:\n${offences}")
endif()
