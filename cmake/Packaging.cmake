# The Debian package. `cpack -G DEB` in a build folder makes trelvash_<version>_<arch>.deb
# from the install rules: the window, the batch runner and the experiment runner, the
# desktop entry, the icons, the manual pages, the copyright file and the changelog. The
# libraries it needs are found by dpkg-shlibdeps (Debian package dpkg-dev) from the programs
# themselves. A build without the window (-DTRELVASH_BUILD_GUI=OFF) makes the same package
# with the headless programs only, and says so in its description.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Trelvash maintainers")
set(CPACK_PACKAGE_CONTACT
    "Trelvash maintainers <maintainers@users.noreply.c-seed-3f2f936a.example>")
# The long description as dpkg shows it: lines of at most 80 columns, a blank line between
# paragraphs (CPack indents the lines and marks the blank one as the control file wants).
set(trelvash_package_model [=[
A few hundred agents walk a toroidal grid, sniff the chemical marks in a cone
ahead of them, turn towards the marks or wander, and drop marks of their own;
the marks evaporate or diffuse. Paths emerge, are reinforced and fade, as ant
trails do.]=])
if(TRELVASH_BUILD_GUI)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulation of trail formation by simple agents")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION "${trelvash_package_model}\n\n" [=[
The window shows the field, a chart of the marked cells per step and live
parameter scroll bars, and lets you paint and erase marks with the mouse.
trelvash-batch runs the same model without a window and writes the counts per
step as CSV, for reproducible runs. trelvash-sweep runs experiments: every
combination of chosen parameter values, repeated with seeds of their own, with
tables of trail metrics per run and per step.]=])
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "simulation of trail formation by simple agents (headless programs)")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION "${trelvash_package_model}\n\n" [=[
This build holds the headless programs only, for servers and clusters.
trelvash-batch runs the model and writes the counts per step as CSV, for
reproducible runs. trelvash-sweep runs experiments: every combination of
chosen parameter values, repeated with seeds of their own, with tables of
trail metrics per run and per step.]=])
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# No Homepage field: the project has none (CPack takes it from project(HOMEPAGE_URL)).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Programs without their debugging sections; control files and folders with the usual modes
# whatever the umask of the build.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The documents Debian asks of every package, in /usr/share/doc/trelvash: the copyright file
# in Debian's machine-readable format, its licence text taken from LICENSE (each line indented
# by a space, an empty line as " ."), and the changelog, compressed as the manual pages are.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE trelvash_license)
string(FIND "${trelvash_license}" "Permission is hereby granted" trelvash_license_start)
if(trelvash_license_start LESS 0)
  message(FATAL_ERROR "LICENSE holds no MIT permission text")
endif()
string(SUBSTRING "${trelvash_license}" ${trelvash_license_start} -1 TRELVASH_LICENSE_TEXT)
string(STRIP "${TRELVASH_LICENSE_TEXT}" TRELVASH_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" TRELVASH_LICENSE_TEXT "${TRELVASH_LICENSE_TEXT}")
string(REPLACE "\n" "\n " TRELVASH_LICENSE_TEXT " ${TRELVASH_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in debian/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in debian/changelog @ONLY)
include(GNUInstallDirs)
find_program(TRELVASH_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${TRELVASH_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog
          > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(trelvash_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/trelvash)

# The programs and their files only: the core's libraries and headers (cmake/Install.cmake,
# component Development) are for `cmake --install`, not for the package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

include(CPack)
