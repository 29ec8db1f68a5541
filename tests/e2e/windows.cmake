# The Windows programs under the Linux build's end-to-end suites (label e2e).
# Each test of test_e2e and test_e2e_hostile, built by the Linux build named
# in YQTB_HOST_BUILD, starts yqtbc.exe of this build under Wine through
# scripts/wine-e2e: the same cases, the same expected files, byte for byte,
# with the paths the program shows taken back to their Linux names. The tests
# are listed when this build is configured, again whenever a suite is rebuilt.

# "/?" and "-?", and the guide beside the program, in the help of yqtbc.exe.
add_test(NAME windows.HelpForSlashAndDashQuestionMark
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_help.sh $<TARGET_FILE:yqtbc> ${CMAKE_BINARY_DIR}/wine)
set_tests_properties(windows.HelpForSlashAndDashQuestionMark PROPERTIES ENVIRONMENT ${yqtb_test_locale} LABELS e2e TIMEOUT 120 SKIP_RETURN_CODE 77)

# --map FILE.svg runs dot.exe of PATH: a stand-in of the tests' own (stub_dot.cpp).
add_executable(test_stub_dot stub_dot.cpp)
add_test(NAME windows.MapRunsDotExeOfPathOnPipes
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_map.sh $<TARGET_FILE:yqtbc> $<TARGET_FILE:test_stub_dot>
                 ${CMAKE_BINARY_DIR}/wine ${CMAKE_SOURCE_DIR}/examples/forest)
set_tests_properties(windows.MapRunsDotExeOfPathOnPipes PROPERTIES ENVIRONMENT ${yqtb_test_locale} LABELS e2e TIMEOUT 300
                     SKIP_RETURN_CODE 77)

set(YQTB_HOST_BUILD "" CACHE PATH "The Linux build whose end-to-end suites test this build's programs")
if(NOT YQTB_HOST_BUILD)
  message(STATUS "Windows build: no YQTB_HOST_BUILD, the end-to-end suites are not run")
  return()
endif()

# What cannot hold on Windows, each with its reason:
set(yqtb_not_on_windows_e2e
  # A pseudo-terminal is no Windows console: status lines show in place on a console only.
  Yqtbc.TerminalShowsStatusLinesInPlaceAtMostOncePer50Ms
  # Windows has no SIGTERM: Wine ends the program outright (a watch ends by
  # Ctrl+C or Ctrl+Break there, and the interrupt test runs).
  Tools.WatchGoesOnAfterACompileWithErrors
  # It plants Page00000002.html beside page00000002.html: on Windows the two
  # are one name.
  Tools.CleanRemovesExactlyTheStaleGeneratedFiles
  # Windows takes ".." by the path's text before any link: link/../x.html is
  # the book's own x.html (missing here), never the link's parent.
  E2e/HostileBook.NothingOutsideIsWrittenOrPublished/template_through_a_link_and_dot_dot
  # Windows opens the site with ShellExecuteW, which Wine hands to its own
  # browser launcher, never to an opener the test puts on PATH.
  Preview.OpenHandsTheAddressToTheOpenerAfterACompileThatWroteTheSite
  Preview.WatchOpensTheSiteOnce
  Preview.OpenRunsNoOpenerOfTheWorkingFolder
  # --open under Wine reaches no opener of the test's.
  Serve.OpenGivesTheServedAddressAndNoSocket
  # A limit of processes per user is POSIX's (and Wine needs threads of its own).
  Serve.ThreadsThatCannotBeMadeAreAnError
  # Its dot is a shell script that lists its descriptors in /proc, which a
  # Windows program has not (yqtbc.exe's dot.exe: windows_map.sh).
  Serve.DotGetsNoDescriptorOfTheServerOrTheBook
  # The site's lock on Windows is a mutex of the session: no file, no runtime
  # folder, no other user's open to try.
  Lock.AnotherUserCannotHoldTheAuthorsCompiles
  Lock.TheWaitSaysWhyAndALockThatCannotBeTakenIsALine
  # Closed descriptors, a lost working folder and a file-size limit are
  # POSIX's conditions of a process (Wine itself needs the first two); the
  # dialog is the Windows dialog's own suite.
  Process.ClosedStandardStreamsAreTakenByNoFile
  Process.RelativeFileWithoutItsWorkingFolderIsAnOpenFailure
  Process.FileSizeLimitIsAFailedWriteNotASignal
  Process.DialogWithoutADisplaySaysSoAndEndsWithStatusOne
  Process.DialogLogIsNotWrittenThroughALink)

set(launcher "${CMAKE_SOURCE_DIR}/scripts/wine-e2e ${YQTB_HOST_BUILD} ${CMAKE_BINARY_DIR}")
foreach(suite test_e2e hostile/test_e2e_hostile)
  set(binary ${YQTB_HOST_BUILD}/tests/e2e/${suite})
  if(NOT EXISTS ${binary})
    message(STATUS "Windows build: ${binary} is not built, its end-to-end tests are not run")
    continue()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${binary})
  execute_process(COMMAND ${binary} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${binary} --gtest_list_tests failed")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(case_suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" name)
    if(name STREQUAL "")
      continue()
    elseif(NOT line MATCHES "^ ")
      set(case_suite ${name})
      continue()
    endif()
    set(test ${case_suite}${name})
    if(test IN_LIST yqtb_not_on_windows_e2e)
      continue()
    endif()
    add_test(NAME windows.${test} COMMAND ${binary} --gtest_filter=${test})
    set_tests_properties(windows.${test} PROPERTIES LABELS e2e TIMEOUT 300
                         ENVIRONMENT "YQTB_TARGET_LAUNCHER=${launcher};${yqtb_test_locale}")
  endforeach()
endforeach()
