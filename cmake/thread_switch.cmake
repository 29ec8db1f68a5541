# The calling convention of the target, which names the context switch
# src/task/switch/<convention>.S and the register probe of the task tests.
# An unknown processor or system stops the configuration here.
function(yqtb_calling_convention var)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(x86_64|amd64)$" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(convention x86_64_sysv)
  elseif(processor MATCHES "^(x86_64|amd64)$" AND CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(convention x86_64_win64)
  elseif(processor MATCHES "^(aarch64|arm64)$" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(convention aarch64_aapcs64)
  else()
    message(FATAL_ERROR
      "No context switch for processor '${CMAKE_SYSTEM_PROCESSOR}' on '${CMAKE_SYSTEM_NAME}'. "
      "Write src/task/switch/<convention>.S (g_thread_switch, g_thread_prepare, g_thread_start, "
      "the area), its frame sizes in src/task/layout.h and tests/task/registers_<convention>.S, "
      "then select it in cmake/thread_switch.cmake.")
  endif()
  set(${var} ${convention} PARENT_SCOPE)
endfunction()
