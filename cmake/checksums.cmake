# Run by cpack after it has made the packages (still in its own staging
# folder, from which it moves them to CPACK_PACKAGE_DIRECTORY):
# SHA256SUMS there, beside them, in the form sha256sum -c reads.
set(_sums "")
foreach(_package ${CPACK_PACKAGE_FILES})
  get_filename_component(_name "${_package}" NAME)
  file(SHA256 "${_package}" _sum)
  string(APPEND _sums "${_sum}  ${_name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${_sums}")
