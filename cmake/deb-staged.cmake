# Run by cpack after it has staged (and stripped) the .debs' files, before
# it packs them: every directory is 0755 whatever the builder's umask (cpack
# makes the parents of installed files with it), and the installed binary
# loses its .comment section, which only names the compilers that built it
# and its start-up files; so does the guard's program.
file(GLOB_RECURSE _directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_path IN LISTS _directories)
  if(IS_DIRECTORY "${_path}" AND NOT IS_SYMLINK "${_path}")
    file(CHMOD "${_path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                      WORLD_EXECUTE)
  endif()
endforeach()
file(GLOB_RECURSE _binaries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/asset-collector"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/asset-collector"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/lib/asset-collector/asset-collector-guard"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/asset-collector/asset-collector-guard")
foreach(_binary IN LISTS _binaries)
  execute_process(COMMAND objcopy --remove-section=.comment "${_binary}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "objcopy --remove-section=.comment ${_binary} failed")
  endif()
endforeach()
