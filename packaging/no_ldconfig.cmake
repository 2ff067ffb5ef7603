# CPack script run on each built package: takes out the postinst and postrm that only call ldconfig.
# CPack writes them for any shared object below /usr/lib, but the one there is
# the private container module in /usr/lib/varnox, which the linker cache
# need not list: the program opens it by its full path. The package is
# rebuilt from the same files, owned by root.
foreach(deb ${CPACK_PACKAGE_FILES})
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(READ "${path}" text)
      string(REGEX REPLACE "#[^\n]*\n" "" code "${text}")
      string(REGEX REPLACE "set -e|ldconfig|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|fi|[ \t\n]" "" code "${code}")
      if(NOT code STREQUAL "")
        message(FATAL_ERROR "${script} of ${deb} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE "${path}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${tree}")
  if(failed)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
  endif()
endforeach()
