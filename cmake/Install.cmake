# The core as an installed C++ package: `cmake --install BUILD [--prefix DIR]` puts the core's
# static libraries into lib/, their public headers into include/trelvash/<layer>/ (included as
# "model/world.h", "live/live_world.h", as inside the project), a CMake package and a
# pkg-config file:
#
#   find_package(Trelvash REQUIRED)
#   target_link_libraries(app PRIVATE Trelvash::core)     # or a layer: Trelvash::live, ...
#
#   c++ -std=c++20 app.cpp $(pkg-config --cflags --libs trelvash)
#
# Trelvash::core is every layer of the core; each layer is Trelvash::<folder> (platform,
# model, picture, run, session, metrics, experiment, plot, live) and brings the layers it
# sees. The libraries and headers are the component Development, which the Debian package
# leaves out (cmake/Packaging.cmake). The programs install as before.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(trelvash_installed_layers platform model picture run session metrics)
if(TRELVASH_BUILD_SWEEP)
  list(APPEND trelvash_installed_layers experiment plot)
endif()
list(APPEND trelvash_installed_layers live)

add_library(trelvash_core INTERFACE)
set(trelvash_pc_libs "")
foreach(layer IN LISTS trelvash_installed_layers)
  set(target trelvash_${layer})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${layer})
  target_link_libraries(trelvash_core INTERFACE ${target})
  install(TARGETS ${target} EXPORT TrelvashTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  # The layer's public headers: those its include folder in the build tree links to, and
  # the headers made there (the version).
  file(GLOB_RECURSE headers LIST_DIRECTORIES false RELATIVE ${CMAKE_BINARY_DIR}/include/${target}
       ${CMAKE_BINARY_DIR}/include/${target}/*.h)
  foreach(header IN LISTS headers)
    file(REAL_PATH ${CMAKE_BINARY_DIR}/include/${target}/${header} source)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trelvash/${folder}
            COMPONENT Development)
  endforeach()
  # Dependents before what they use, for a static link.
  string(PREPEND trelvash_pc_libs "-ltrelvash_${layer} ")
endforeach()
set_target_properties(trelvash_core PROPERTIES EXPORT_NAME core)
install(TARGETS trelvash_core EXPORT TrelvashTargets COMPONENT Development)

set(trelvash_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Trelvash)
install(EXPORT TrelvashTargets NAMESPACE Trelvash:: DESTINATION ${trelvash_cmake_dir}
        COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/TrelvashConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/TrelvashConfig.cmake
                              INSTALL_DESTINATION ${trelvash_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/TrelvashConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/TrelvashConfig.cmake
              ${CMAKE_BINARY_DIR}/install/TrelvashConfigVersion.cmake
        DESTINATION ${trelvash_cmake_dir} COMPONENT Development)

# pkg-config: the libraries in link order, then what they use (libpng, giflib, toml++, NLopt,
# the threads): static libraries need them at every link, so they are no private requirement.
string(STRIP "${trelvash_pc_libs}" trelvash_pc_libs)
set(trelvash_pc_requires "libpng")
if(TRELVASH_BUILD_SWEEP)
  string(APPEND trelvash_pc_requires " tomlplusplus nlopt_cxx")
endif()
# The prefix as seen from the file, so that the package may be installed under any prefix.
file(RELATIVE_PATH trelvash_pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/trelvash.pc.in ${CMAKE_BINARY_DIR}/install/trelvash.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/trelvash.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
