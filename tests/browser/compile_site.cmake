# Compiles a copy of an example book with yqtbc, so that a walk has a fresh site.
# Usage: cmake -DYQTBC=PATH -DSOURCE=EXAMPLE_DIR -DBOOK=NAME.yqtb -DDEST=DIR -P compile_site.cmake
foreach(var YQTBC SOURCE BOOK DEST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compile_site: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${DEST}")
file(COPY "${SOURCE}/" DESTINATION "${DEST}" PATTERN output EXCLUDE)
execute_process(COMMAND "${YQTBC}" "${DEST}/${BOOK}"
                WORKING_DIRECTORY "${DEST}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compile_site: yqtbc ${DEST}/${BOOK} exited with ${status}")
endif()
if(NOT EXISTS "${DEST}/output/index.html")
  message(FATAL_ERROR "compile_site: yqtbc wrote no ${DEST}/output/index.html")
endif()
