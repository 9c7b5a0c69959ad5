# The folders are layers, and the build keeps each to what it may see:
#
#   platform   our stand-ins for run-time parts          sees nothing of ours
#   model      the simulation                            sees platform
#   picture    pictures of the field                     sees model, platform
#   run        a run described once: its description,  sees model, platform (picture
#              the table of options, setup, step loop     privately: the GIF limits)
#   metrics    measurements of a running world           sees model, platform
#   session    the window's sessions: file, recording,   sees model, platform (run
#              replay                                     privately: the step loop)
#   experiment experiments of many runs: the file,       sees run, metrics, session,
#              the runs, the folder, the tables           picture, model, platform
#   plot       pictures of an experiment's tables        sees experiment, platform
#   live       the live world a front end drives: the    sees session, picture, model, platform
#              world, its picture, session, step counts   (never Qt)
#              and GIF recording, and their files
#   tools      the headless programs                     sees experiment, plot, run, metrics,
#                                                        session, picture, model, platform
#   ui         the window                                sees live, session, picture, model,
#                                                        platform, chart
#   web        the page's binding to the live world      sees live, session, picture, model,
#              (emscripten only: scripts/web.sh)          platform
#   python     the Python module trelvash._core          sees experiment, live, run, session,
#              (TRELVASH_BUILD_PYTHON: pip install .)     picture, model, platform
#
# A library target does not get the source tree as its include directory. It gets a folder
# of its own in the build tree that holds links to its public headers only, laid out as
# "<folder>/<header>", and passes that on to whatever links it. An include of another layer's
# header, or of another folder's private header, then finds no file and the build stops
# there. Tests, benchmarks and fuzzers sit above every layer and see the whole tree.

# trelvash_public_headers(<target> <folder> <header>...)
#   Makes "<folder>/<header>" includable for <target> and for everything that links it.
function(trelvash_public_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS ARGN)
    if(IS_ABSOLUTE ${header})
      set(source ${header})
    else()
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    endif()
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${source} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  # Installed (cmake/Install.cmake), the headers sit in include/trelvash/<folder>/.
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>
                                              $<INSTALL_INTERFACE:include/trelvash>)
endfunction()

# trelvash_sees_everything(<target>)
#   For tests, benchmarks and fuzzers: the whole source tree, private headers included.
function(trelvash_sees_everything target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
