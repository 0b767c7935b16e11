# Run by CPack on the tree it has installed, before it packs it: every
# directory rwxr-xr-x, as install() gives the files their modes, so that a
# build under a strict umask (077) does not package /usr/share/doc/tovrun
# and the rest as directories that only root may enter.
file(GLOB_RECURSE paths LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS paths)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                              WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
