# Lays out the deployable viewer: a static copy of the site with the Windows setup program and
# its SHA-256 checksum under downloads/, where the viewer's "Get Windows app" link points.
# Usage: cmake -DSITE=<assets/site> -DEXE=<setup exe> -DOUT=<release folder> -P release-bundle.cmake
foreach(var SITE EXE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "release-bundle: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS ${EXE})
  message(FATAL_ERROR "release-bundle: ${EXE} was not built")
endif()

set(site_out ${OUT}/site)
file(REMOVE_RECURSE ${site_out})
file(MAKE_DIRECTORY ${site_out}/downloads)
file(COPY ${SITE}/ DESTINATION ${site_out})
get_filename_component(exe_name ${EXE} NAME)
file(COPY ${EXE} DESTINATION ${site_out}/downloads)
file(SHA256 ${EXE} digest)
# The same line format as sha256sum, so `sha256sum -c` verifies a download.
file(WRITE ${site_out}/downloads/${exe_name}.sha256 "${digest}  ${exe_name}\n")
