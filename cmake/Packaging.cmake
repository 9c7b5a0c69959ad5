# The Debian package. `cpack -G DEB` in a build folder makes trelvash_<version>_<arch>.deb
# from the install rules: the window, the batch runner and the experiment runner, the
# desktop entry, the icons and the manual pages. The libraries it needs are found by
# dpkg-shlibdeps (Debian package dpkg-dev) from the programs themselves.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Trelvash maintainers")
set(CPACK_PACKAGE_CONTACT
    "Trelvash maintainers <maintainers@users.noreply.c-seed-3f2f936a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulation of trail formation by simple agents")
# The long description as dpkg shows it: lines of at most 80 columns, a blank line between
# paragraphs (CPack indents the lines and marks the blank one as the control file wants).
set(CPACK_PACKAGE_DESCRIPTION [=[
A few hundred agents walk a toroidal grid, sniff the chemical marks in a cone
ahead of them, turn towards the marks or wander, and drop marks of their own;
the marks evaporate or diffuse. Paths emerge, are reinforced and fade, as ant
trails do.

The window shows the field, a chart of the marked cells per step and live
parameter scroll bars, and lets you paint and erase marks with the mouse.
trelvash-batch runs the same model without a window and writes the counts per
step as CSV, for reproducible runs. trelvash-sweep runs experiments: every
combination of chosen parameter values, repeated with seeds of their own, with
tables of trail metrics per run and per step.]=])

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

include(CPack)
