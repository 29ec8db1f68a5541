# What `cmake --install` puts where, and the Debian package of it (CPack):
# both programs, their manual pages, the bash completion, the application
# icon, the desktop entry (installed by src/app), the type of YQTB books with
# its icon, the format guide, the example book and the editors' files. The
# documentation folder follows the package's name.
set(YQTB_PACKAGE_NAME yqtb-html)
set(CMAKE_INSTALL_DOCDIR share/doc/${YQTB_PACKAGE_NAME} CACHE PATH "Documentation folder")
include(GNUInstallDirs)
set(YQTB_FORMAT_GUIDE "${CMAKE_INSTALL_FULL_DOCDIR}/format.md")
# The licence's text, named by the manual pages.
set(YQTB_COPYRIGHT_FILE "${CMAKE_INSTALL_FULL_DOCDIR}/copyright")
# The date of the manual pages: the latest entry of the package's changelog.
set(YQTB_MAN_DATE "2026-12-24")

set(YQTB_FORMAT_GUIDE_EN "${CMAKE_INSTALL_FULL_DOCDIR}/format.en.md")

# yqtbc --help names the installed guides; on Windows the guides beside the program.
if(TARGET yqtb_app AND NOT WIN32)
  target_compile_definitions(yqtb_app PRIVATE YQTB_GUIDE_FOLDER="${CMAKE_INSTALL_FULL_DOCDIR}")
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

install(FILES ${CMAKE_SOURCE_DIR}/docs/format.md ${CMAKE_SOURCE_DIR}/docs/format.en.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/forest DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/yqtbc DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The type text/x-yqtb for the shared MIME database; a book's icon is the
# application's, at every size, under the type's own name.
install(FILES ${CMAKE_SOURCE_DIR}/data/mime/yqtb_html.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
file(GLOB yqtb_app_icons RELATIVE ${CMAKE_SOURCE_DIR}/data/icons/hicolor ${CMAKE_SOURCE_DIR}/data/icons/hicolor/*/apps/yqtb_html.*)
foreach(icon ${yqtb_app_icons})
  get_filename_component(size_folder ${icon} DIRECTORY)
  get_filename_component(size_folder ${size_folder} DIRECTORY)
  get_filename_component(extension ${icon} LAST_EXT)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/hicolor/${icon}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size_folder}/mimetypes RENAME text-x-yqtb${extension})
endforeach()
# The editors' files where Debian's editors read them: Vim's runtime files
# (vimfiles), the same and the language server's start for Neovim (its
# site folder), yqtb-mode on Emacs's load path with its start-up file
# (/etc/emacs/site-start.d below /usr, else below the prefix's etc).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/editors/vim/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/editors/vim/ ${CMAKE_SOURCE_DIR}/editors/nvim/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nvim/site)
install(FILES ${CMAKE_SOURCE_DIR}/editors/emacs/yqtb-mode.el DESTINATION ${CMAKE_INSTALL_DATADIR}/emacs/site-lisp)
set(yqtb_emacs_start ${CMAKE_INSTALL_FULL_SYSCONFDIR}/emacs/site-start.d)
install(FILES ${CMAKE_SOURCE_DIR}/editors/emacs/50yqtb-mode.el DESTINATION ${yqtb_emacs_start})
# A file below /etc is the administrator's to change: a conffile.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${yqtb_emacs_start}/50yqtb-mode.el\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)

# Last: the desktop's caches learn of the type, the desktop entry and the
# icons, as a package's triggers do. Not when staging for a package (DESTDIR,
# CPack), whose installation runs its own.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    set(share "${CMAKE_INSTALL_PREFIX}/share")
    foreach(step "update-mime-database;${share}/mime" "update-desktop-database;-q;${share}/applications"
                 "gtk-update-icon-cache;-q;-t;-f;${share}/icons/hicolor")
      list(GET step 0 tool)
      unset(yqtb_cache_tool)
      find_program(yqtb_cache_tool ${tool} NO_CACHE)
      if(yqtb_cache_tool)
        list(SUBLIST step 1 -1 arguments)
        list(JOIN arguments " " shown)
        message(STATUS "Updating: ${tool} ${shown}")
        execute_process(COMMAND ${yqtb_cache_tool} ${arguments} RESULT_VARIABLE failed)
        if(failed)
          message(WARNING "${tool} failed (${failed}); the desktop may not know the YQTB book type until it runs")
        endif()
      endif()
    endforeach()
  endif()
]])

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
# yqtbc --map FILE.svg lays the map out with its dot; yqtbc's completion
# needs bash-completion's functions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "graphviz, bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
