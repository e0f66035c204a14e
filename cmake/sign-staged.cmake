# CPack runs this after installing into its staging folder and before
# making the zip: with COLLECTOR_SIGN_PFX set, the .exe that goes into the
# zip is signed there, so no later step can strip or replace it.
if("$ENV{COLLECTOR_SIGN_PFX}" STREQUAL "")
  return()
endif()
file(GLOB_RECURSE _exes "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/asset-collector.exe")
if(NOT _exes)
  message(FATAL_ERROR "no asset-collector.exe under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(_exe IN LISTS _exes)
  execute_process(COMMAND sh "${CPACK_COLLECTOR_SOURCE_DIR}/scripts/sign-windows.sh" "$ENV{COLLECTOR_SIGN_PFX}" "${_exe}"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "signing ${_exe} failed")
  endif()
endforeach()
