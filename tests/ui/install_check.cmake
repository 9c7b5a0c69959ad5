# Installs the build into a scratch prefix and checks what a desktop needs: the program, its
# menu entry and its icons; and the command-line programs with their manual pages.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/trelvash share/applications/trelvash.desktop
             share/icons/hicolor/scalable/apps/trelvash.svg
             share/icons/hicolor/128x128/apps/trelvash.png
             bin/trelvash-batch share/man/man1/trelvash-batch.1.gz
             bin/trelvash-sweep share/man/man1/trelvash-sweep.1.gz)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/trelvash.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Trelvash" "Exec=trelvash"
             "Icon=trelvash" "Terminal=false")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks '${line}'")
  endif()
endforeach()
message(STATUS "installed: programs, desktop entry, icons, manual pages")
