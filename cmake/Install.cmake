# The installed tree and the packages made from it:
#   bin/morvane
#   lib/morvane/libmorvane_viewer_module.so   private: found by the program
#                                             relative to its own path, never
#                                             on the linker's search path
#   share/man/man1/morvane.1
#   share/applications/morvane.desktop
#   share/icons/hicolor/256x256/apps/morvane.png
#   share/doc/morvane/README.md, LICENSE
# `cpack` makes a Debian package (prefix /usr) and a tarball of that tree.
include(GNUInstallDirs)

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(MORVANE_BUILD_VIEWER)
  # The program looks for the module in ../lib/morvane/ next to its bin/
  # folder (kViewerModuleInstallDir in viewer/gui_module.h).
  if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
    message(FATAL_ERROR "The program finds its viewer module in ../lib/morvane/; CMAKE_INSTALL_BINDIR must be bin")
  endif()
  install(TARGETS morvane_viewer_module LIBRARY DESTINATION lib/morvane)
endif()

configure_file(packaging/morvane.1 ${PROJECT_BINARY_DIR}/packaging/morvane.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/morvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/morvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The icon is morvane's own histogram of the sample executable, drawn at
# build time (by the host's build of the program, so not when
# cross-compiling).
if(NOT CMAKE_CROSSCOMPILING)
  set(icon_dir ${PROJECT_BINARY_DIR}/packaging/icon)
  add_custom_command(
    OUTPUT ${icon_dir}/morvane.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND morvane-sample-pe ${icon_dir}/morvane
    COMMAND morvane-icon ${icon_dir}/morvane ${icon_dir}/morvane.png
    DEPENDS morvane-sample-pe morvane-icon
    COMMENT "Drawing the icon"
    VERBATIM)
  add_custom_target(morvane_icon ALL DEPENDS ${icon_dir}/morvane.png)
  install(FILES ${icon_dir}/morvane.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()

set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "The morvane authors")
set(CPACK_PACKAGE_CONTACT "The morvane authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "byte-usage histograms of files and of Windows executables")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "morvane shows which byte values a file is made of. For every file it draws\n"
  "a byte-usage histogram of the whole file; for a Windows PE executable it\n"
  "also draws one histogram per section-table entry and one for the bytes\n"
  "after the last section. It shows them in a small viewer window, or exports\n"
  "them as BMP, PNG or JPEG from the command line, headless, for batches of\n"
  "many files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The morvane authors")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: computed by dpkg-shlibdeps from the libraries the program and
  # the viewer module load.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
