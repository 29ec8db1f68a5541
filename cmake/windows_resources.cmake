# The resources of the Windows programs: the application icon (the Linux
# icon's PNGs of data/icons at 16, 32, 48 and 256 pixels, put together by
# icotool), the version information of the project's version and the manifest
# (data/windows/program.rc.in and program.manifest.in).
find_program(YQTB_ICOTOOL icotool)
if(NOT YQTB_ICOTOOL)
  message(FATAL_ERROR "icotool is missing: scripts/install-deps windows (Debian's icoutils)")
endif()

set(YQTB_WINDOWS_ICON ${CMAKE_BINARY_DIR}/windows/yqtb_html.ico)
set(yqtb_icon_pngs)
foreach(size 16 32 48)
  list(APPEND yqtb_icon_pngs ${CMAKE_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/yqtb_html.png)
endforeach()
set(yqtb_icon_256 ${CMAKE_SOURCE_DIR}/data/icons/hicolor/256x256/apps/yqtb_html.png)
# The 256-pixel picture is kept as PNG inside the icon (-r), as Windows Vista and later read it.
add_custom_command(OUTPUT ${YQTB_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows
  COMMAND ${YQTB_ICOTOOL} -c -o ${YQTB_WINDOWS_ICON} ${yqtb_icon_pngs} -r ${yqtb_icon_256}
  DEPENDS ${yqtb_icon_pngs} ${yqtb_icon_256}
  VERBATIM)
add_custom_target(yqtb_windows_icon DEPENDS ${YQTB_WINDOWS_ICON})

# Gives TARGET, whose file is FILE (yqtbc.exe), its icon, version information
# with DESCRIPTION and its manifest.
function(yqtb_windows_resources target file description)
  get_filename_component(YQTB_RC_NAME ${file} NAME_WE)
  set(YQTB_RC_FILE ${file})
  set(YQTB_RC_DESCRIPTION ${description})
  set(YQTB_RC_ICON ${YQTB_WINDOWS_ICON})
  set(YQTB_RC_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(YQTB_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(YQTB_RC_MANIFEST ${CMAKE_BINARY_DIR}/windows/${YQTB_RC_NAME}.manifest)
  set(rc ${CMAKE_BINARY_DIR}/windows/${YQTB_RC_NAME}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/program.manifest.in ${YQTB_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon and the manifest: a change of either makes the resources anew.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${YQTB_WINDOWS_ICON};${YQTB_RC_MANIFEST}")
  add_dependencies(${target} yqtb_windows_icon)
endfunction()
