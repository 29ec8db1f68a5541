# What `cmake --install` puts where, and the Debian package of it (CPack):
# both programs, their manual pages, the bash completion, the application
# icon, the desktop entry (installed by src/app), the format guide and the
# example book. The documentation folder follows the package's name.
set(YQTB_PACKAGE_NAME yqtb-html)
set(CMAKE_INSTALL_DOCDIR share/doc/${YQTB_PACKAGE_NAME} CACHE PATH "Documentation folder")
include(GNUInstallDirs)
set(YQTB_FORMAT_GUIDE "${CMAKE_INSTALL_FULL_DOCDIR}/format.md")
# The licence's text, named by the manual pages.
set(YQTB_COPYRIGHT_FILE "${CMAKE_INSTALL_FULL_DOCDIR}/copyright")
# The date of the manual pages: the latest entry of the package's changelog.
set(YQTB_MAN_DATE "2026-12-24")

# yqtbc --help names the installed guide; on Windows the guide beside the program.
if(TARGET yqtb_app AND NOT WIN32)
  target_compile_definitions(yqtb_app PRIVATE YQTB_FORMAT_GUIDE="${YQTB_FORMAT_GUIDE}")
endif()

# Manual pages and the changelog are installed compressed, without a time stamp.
find_program(YQTB_GZIP gzip REQUIRED)
set(yqtb_compressed)
function(yqtb_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${YQTB_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(yqtb_compressed ${yqtb_compressed} ${output} PARENT_SCOPE)
endfunction()
foreach(page yqtbc yqtb_html)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  yqtb_gzip(${CMAKE_BINARY_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
yqtb_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(yqtb_compressed_docs ALL DEPENDS ${yqtb_compressed})

install(FILES ${CMAKE_SOURCE_DIR}/docs/format.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/forest DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/yqtbc DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${YQTB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "yqtb_html maintainers <maintainers@users.noreply.c-seed-1c6a7044.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compiler of YQTB books into framed HTML sites")
# The synopsis line is the summary; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A YQTB book is a Shift_JIS or UTF-8 text of pages with properties,\n\
labels, jumps and choices. yqtbc compiles it on the command line (once,\n\
or again after every save with --watch); yqtb_html is a GTK window to\n\
drop it on. Both fill the author's own HTML templates and write a static\n\
site with frames.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk")
# yqtbc --map FILE.svg lays the map out with its dot.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "graphviz")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
