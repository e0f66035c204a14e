# Run by cpack before it makes the zip (after signing): every staged file
# takes the time of SOURCE_DATE_EPOCH (the changelog's), so that two
# packagings of one build give the same zip, as two of the .deb do.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  return()
endif()
file(GLOB_RECURSE _staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
if(_staged)
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${_staged} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not set the staged files' times")
  endif()
endif()
