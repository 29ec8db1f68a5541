# Compiles a copy of an example book with yqtbc, so that a walk has a fresh site.
# Usage: cmake -DYQTBC=PATH -DSOURCE=EXAMPLE_DIR -DBOOK=NAME.yqtb -DDEST=DIR -P compile_site.cmake
#    or: cmake -DYQTBC=PATH -DINIT_ENCODING=utf-8 -DBOOK=forest.yqtb -DDEST=DIR -P compile_site.cmake
#        (the starter book of yqtbc --init in that encoding; -DINIT_LANG=en the English one);
#        -DMAP=NAME.svg also writes the story map to DEST/NAME.svg
set(needed YQTBC BOOK DEST)
if(NOT DEFINED INIT_ENCODING AND NOT DEFINED INIT_LANG)
  list(APPEND needed SOURCE)
endif()
foreach(var ${needed})
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compile_site: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${DEST}")
if(DEFINED INIT_ENCODING OR DEFINED INIT_LANG)
  set(init_options)
  if(DEFINED INIT_ENCODING)
    list(APPEND init_options "--encoding=${INIT_ENCODING}")
  endif()
  if(DEFINED INIT_LANG)
    list(APPEND init_options "--lang=${INIT_LANG}")
  endif()
  execute_process(COMMAND "${YQTBC}" --quiet --init "${DEST}" ${init_options} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "compile_site: yqtbc --init ${DEST} ${init_options} exited with ${status}")
  endif()
else()
  file(COPY "${SOURCE}/" DESTINATION "${DEST}" PATTERN output EXCLUDE)
endif()
# MAP: the story map's file name in DEST, written by the same compile.
set(map_arguments)
if(DEFINED MAP)
  set(map_arguments --map "${DEST}/${MAP}")
endif()
execute_process(COMMAND "${YQTBC}" "${DEST}/${BOOK}" ${map_arguments}
                WORKING_DIRECTORY "${DEST}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compile_site: yqtbc ${DEST}/${BOOK} exited with ${status}")
endif()
if(NOT EXISTS "${DEST}/output/index.html")
  message(FATAL_ERROR "compile_site: yqtbc wrote no ${DEST}/output/index.html")
endif()
