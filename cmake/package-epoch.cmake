# Read by cpack: the times in the package are the Debian changelog's, so
# that two packagings of one build give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND DEFINED CPACK_COLLECTOR_EPOCH_FILE AND EXISTS "${CPACK_COLLECTOR_EPOCH_FILE}")
  file(READ "${CPACK_COLLECTOR_EPOCH_FILE}" _epoch)
  string(STRIP "${_epoch}" _epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
endif()
