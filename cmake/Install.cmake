# The installed tree and the packages made from it:
#   bin/morvane
#   lib/morvane/libmorvane_viewer_module.so   private: found by the program
#                                             relative to its own path, never
#                                             on the linker's search path
#   share/man/man1/morvane.1.gz
#   share/applications/morvane.desktop
#   share/icons/hicolor/256x256/apps/morvane.png
#   share/doc/morvane/README.md, LICENSE, copyright, changelog.gz
#   share/doc/morvane/docs/*.md, *.png         the reference pages
#   share/doc/morvane-viewer -> morvane
#   include/morvane/*.h                       the library: its public headers,
#   lib/<multiarch>/libmorvane.a,             archives (position-independent),
#     libmorvane_platform.a
#   lib/<multiarch>/cmake/morvane/            CMake package and
#   lib/<multiarch>/pkgconfig/morvane.pc      pkg-config file (not on Windows)
#   share/doc/morvane-dev -> morvane
#   lib/python3/dist-packages/morvane/        the Python module (when built;
#                                             MORVANE_PYTHON_INSTALL_DIR)
#
# `cpack` makes a tarball of that whole tree and two Debian packages (prefix
# /usr) from the install components:
#   morvane         components program (or program_shared) and docs: the
#                   program, which never needs Qt or X
#   morvane-viewer  components viewer and viewer_deb: the viewer module,
#                   desktop entry and icon, with the Qt libraries in its
#                   Depends
#   morvane-dev     component dev: the library for programs that build on it
#   python3-morvane components python and python_deb: the Python module
#                   with its own copyright and changelog; depends on the
#                   Python version it was built for and numpy, not on the
#                   program
# With MORVANE_STATIC_LIBS the tarball and `cmake --install` get the program
# that carries its own libraries (component program), while the Debian
# package gets morvane_shared, linked to Debian's shared libraries so that
# their security updates reach it (component program_shared, installed only
# when asked for by name).
include(GNUInstallDirs)

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
if(TARGET morvane_shared)
  install(TARGETS morvane_shared RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program_shared EXCLUDE_FROM_ALL)
endif()
if(MORVANE_BUILD_VIEWER)
  # The program looks for the module in ../lib/morvane/ next to its bin/
  # folder (kViewerModuleInstallDir in viewer/gui_module.h).
  if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
    message(FATAL_ERROR "The program finds its viewer module in ../lib/morvane/; CMAKE_INSTALL_BINDIR must be bin")
  endif()
  install(TARGETS morvane_viewer_module LIBRARY DESTINATION lib/morvane COMPONENT viewer)
endif()

# The library: morvane::morvane for find_package(morvane CONFIG) and
# morvane.pc for pkg-config; the codecs and Nettle it needs are found as
# the system's (Debian's -dev packages).
if(NOT WIN32)
  include(CMakePackageConfigHelpers)
  # Archives, CMake package and pkg-config file go to the multiarch folder
  # where the system has one (lib/x86_64-linux-gnu on Debian), so that
  # packages of several architectures can be installed side by side.
  set(cmake_dir ${MORVANE_LIB_DIR}/cmake/morvane)
  # Debian's packaging tools take the compiler's .comment out of installed
  # archives; these two are built without it so the archives come out the same.
  target_compile_options(morvane_histogram PRIVATE -fno-ident)
  target_compile_options(morvane_platform PRIVATE -fno-ident)
  install(TARGETS morvane_histogram morvane_platform EXPORT morvaneTargets
          ARCHIVE DESTINATION ${MORVANE_LIB_DIR} COMPONENT dev)
  file(GLOB public_headers ${PROJECT_SOURCE_DIR}/include/morvane/*.h)
  install(FILES ${public_headers} ${PROJECT_BINARY_DIR}/include/morvane/version.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvane COMPONENT dev)
  install(EXPORT morvaneTargets NAMESPACE morvane:: DESTINATION ${cmake_dir} COMPONENT dev)
  configure_package_config_file(cmake/morvaneConfig.cmake.in ${PROJECT_BINARY_DIR}/morvaneConfig.cmake
                                INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/morvaneConfig.cmake ${PROJECT_BINARY_DIR}/morvaneConfigVersion.cmake
          DESTINATION ${cmake_dir} COMPONENT dev)
  # The prefix is found from the file's own place, so the tree may be
  # installed anywhere.
  file(RELATIVE_PATH MORVANE_PC_TO_PREFIX "/p/${MORVANE_LIB_DIR}/pkgconfig" "/p")
  configure_file(packaging/morvane.pc.in ${PROJECT_BINARY_DIR}/morvane.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/morvane.pc DESTINATION ${MORVANE_LIB_DIR}/pkgconfig COMPONENT dev)
endif()

# Who packages this build: "Name <address>". No address is made up: left
# unset, the packages name the authors without one, which lintian reports
# (malformed-contact for the Maintainer field, and
# bogus-mail-host-in-debian-changelog for the changelog's signature line).
set(MORVANE_MAINTAINER "" CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")
if(MORVANE_MAINTAINER STREQUAL "")
  set(maintainer "The morvane authors")
elseif(MORVANE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  set(maintainer "${MORVANE_MAINTAINER}")
else()
  message(FATAL_ERROR "MORVANE_MAINTAINER must read \"Name <address>\", not \"${MORVANE_MAINTAINER}\"")
endif()

# Documentation as Debian wants it: the man page and the changelog
# compressed with gzip -9n (no name or time stamp, so the bytes do not
# change from build to build), the licence in the machine-readable
# copyright format.
set(pkg_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(packaging/morvane.1 ${pkg_dir}/morvane.1 @ONLY)
# The changelog's signature line always has the form "Name <address>".
if(MORVANE_MAINTAINER STREQUAL "")
  set(MORVANE_CHANGELOG_MAINTAINER "${maintainer} <>")
else()
  set(MORVANE_CHANGELOG_MAINTAINER "${maintainer}")
endif()
configure_file(packaging/changelog.in ${pkg_dir}/changelog @ONLY)
find_program(MORVANE_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${pkg_dir}/morvane.1.gz ${pkg_dir}/changelog.gz
  COMMAND ${MORVANE_GZIP} -9nkf ${pkg_dir}/morvane.1 ${pkg_dir}/changelog
  DEPENDS ${pkg_dir}/morvane.1 ${pkg_dir}/changelog
  COMMENT "Compressing the man page and the changelog"
  VERBATIM)
add_custom_target(morvane_docs ALL DEPENDS ${pkg_dir}/morvane.1.gz ${pkg_dir}/changelog.gz)
install(FILES ${pkg_dir}/morvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT docs)
install(FILES README.md LICENSE packaging/copyright ${pkg_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvane COMPONENT docs)
# The reference pages the README links to, with their pictures, beside it.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvane/docs COMPONENT docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

if(MORVANE_BUILD_VIEWER)
  install(FILES packaging/morvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT viewer)
  # The viewer package depends on the program's package of the same
  # version, so its documentation folder may be a link to the program's.
  # lintian looks for the desktop entry's command in this package alone.
  install(FILES packaging/morvane-viewer.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME morvane-viewer COMPONENT viewer_deb EXCLUDE_FROM_ALL)
  file(MAKE_DIRECTORY ${pkg_dir}/doc)
  file(CREATE_LINK morvane ${pkg_dir}/doc/morvane-viewer SYMBOLIC)
  install(FILES ${pkg_dir}/doc/morvane-viewer DESTINATION ${CMAKE_INSTALL_DATADIR}/doc COMPONENT viewer)
endif()
if(NOT WIN32)
  # The library's package depends on the program's of the same version too.
  file(MAKE_DIRECTORY ${pkg_dir}/doc)
  file(CREATE_LINK morvane ${pkg_dir}/doc/morvane-dev SYMBOLIC)
  install(FILES ${pkg_dir}/doc/morvane-dev DESTINATION ${CMAKE_INSTALL_DATADIR}/doc COMPONENT dev)
endif()

if(MORVANE_BUILD_PYTHON)
  # The Debian package's documentation folder; the tarball has the
  # program's.
  install(FILES packaging/copyright ${pkg_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-morvane COMPONENT python_deb EXCLUDE_FROM_ALL)
endif()

# The icon is morvane's own histogram of the sample executable, drawn at
# build time (by the host's build of the program, so not when
# cross-compiling).
if(MORVANE_BUILD_VIEWER AND NOT CMAKE_CROSSCOMPILING)
  set(icon_dir ${pkg_dir}/icon)
  add_custom_command(
    OUTPUT ${icon_dir}/morvane.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND morvane-sample-pe ${icon_dir}/morvane
    COMMAND morvane-icon ${icon_dir}/morvane ${icon_dir}/morvane.png
    DEPENDS morvane-sample-pe morvane-icon
    COMMENT "Drawing the icon"
    VERBATIM)
  add_custom_target(morvane_icon ALL DEPENDS ${icon_dir}/morvane.png)
  install(FILES ${icon_dir}/morvane.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
          COMPONENT viewer)
endif()

set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "The morvane authors")
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "byte-usage histograms of files and of Windows executables")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "morvane shows which byte values a file is made of. For every file it draws\n"
  "a byte-usage histogram of the whole file; for a Windows PE executable it\n"
  "also draws one histogram per section-table entry and one for the bytes\n"
  "after the last section. It exports them as BMP, PNG or JPEG or as JSON\n"
  "data from the command line, headless, for batches of many files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
# The tarball is the whole tree in one; the Debian packages are made per
# group of components, and which program each gets is chosen per generator
# in cpack-options.cmake.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENT_PROGRAM_GROUP morvane)
set(CPACK_COMPONENT_PROGRAM_SHARED_GROUP morvane)
set(CPACK_COMPONENT_DOCS_GROUP morvane)
set(CPACK_COMPONENT_VIEWER_GROUP viewer)
set(CPACK_COMPONENT_VIEWER_DEB_GROUP viewer)
set(CPACK_COMPONENT_DEV_GROUP dev)
set(CPACK_COMPONENT_PYTHON_GROUP python)
set(CPACK_COMPONENT_PYTHON_DEB_GROUP python)
if(TARGET morvane_shared)
  set(MORVANE_DEB_PROGRAM_COMPONENT program_shared)
else()
  set(MORVANE_DEB_PROGRAM_COMPONENT program)
endif()
set(MORVANE_VIEWER_COMPONENTS "")
if(MORVANE_BUILD_VIEWER)
  set(MORVANE_VIEWER_COMPONENTS "viewer viewer_deb")
endif()
set(MORVANE_PYTHON_COMPONENTS "")
if(MORVANE_BUILD_PYTHON)
  set(MORVANE_PYTHON_COMPONENTS "python python_deb")
endif()
configure_file(packaging/cpack-options.cmake.in ${pkg_dir}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${pkg_dir}/cpack-options.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/drop-ldconfig-scripts.cmake)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_MORVANE_PACKAGE_NAME morvane)
  set(CPACK_DEBIAN_MORVANE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}\n.\nThe viewer window is in the package morvane-viewer.")
  set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME morvane-viewer)
  set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION graphics)
  string(CONCAT CPACK_DEBIAN_VIEWER_DESCRIPTION
    "viewer window for morvane's byte-usage histograms\n"
    "The Qt window that morvane opens when it is run without -n: the\n"
    "histogram of the file and, for a Windows executable, a column of\n"
    "thumbnails that switches between its sections. Its desktop entry offers\n"
    "morvane for opening Windows executables and DLLs.")
  # A desktop gets the window with the program (apt installs recommended
  # packages by default); --no-install-recommends keeps a server free of Qt.
  if(MORVANE_BUILD_VIEWER)
    set(CPACK_DEBIAN_MORVANE_PACKAGE_RECOMMENDS morvane-viewer)
  endif()
  set(CPACK_DEBIAN_VIEWER_PACKAGE_DEPENDS "morvane (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME morvane-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
      "morvane (= ${PROJECT_VERSION}), libpng-dev, libjpeg-dev, nettle-dev, zlib1g-dev, pkg-config")
  string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "library for byte-usage histograms of files and Windows executables\n"
    "The static library libmorvane and its C++ headers: the analysis of a\n"
    "file or of bytes in memory (the whole file and, for a Windows PE\n"
    "executable, each section and the bytes after the last one), drawing the\n"
    "histograms, encoding them as BMP, PNG or JPEG and the JSON document the\n"
    "morvane program writes. With a CMake package and a pkg-config file.")
  if(MORVANE_BUILD_PYTHON)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-morvane)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    # The interpreter version the module was built for (its file name
    # carries that ABI) and numpy, whose C interface pybind11's arrays use.
    set(python_version "${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
    math(EXPR python_next "${Python_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${python_version}~), python3 (<< ${Python_VERSION_MAJOR}.${python_next}), python3-numpy, python3-numpy-abi9")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-distributed)
    string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
      "Python module for morvane's byte-usage histograms\n"
      "import morvane: the analysis of a file or of bytes in memory as in the\n"
      "morvane program, with the counts of every histogram as numpy arrays,\n"
      "the program's JSON document, its images as arrays, its export, many\n"
      "files analysed on worker threads, and a recipe (morvane.dask) for a\n"
      "Dask cluster. The counting runs in compiled code without the GIL.")
  endif()
  # The rest of Depends: computed by dpkg-shlibdeps from the libraries each
  # package's program or module loads.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
