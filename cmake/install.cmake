# What `cmake --install` puts where: the author's documentation beside the
# programs. The documentation folder follows the package's name.
set(CMAKE_INSTALL_DOCDIR share/doc/yqtb-html CACHE PATH "Documentation folder")
include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/docs/format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# yqtbc --help names the installed guide.
if(TARGET yqtb_app)
  target_compile_definitions(yqtb_app PRIVATE YQTB_FORMAT_GUIDE="${CMAKE_INSTALL_FULL_DOCDIR}/format.md")
endif()
