# Run by CPack once the install is staged, before the .deb is made: the layout
# Debian wants, which a plain `cmake --install` to a prefix keeps as it is. The
# game goes to /usr/games, settings to /etc (as conffiles), the manual page and
# the changelog are compressed.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT EXISTS "${root}/usr/bin/tumbler")
  message(FATAL_ERROR "no usr/bin/tumbler under ${root}")
endif()
file(MAKE_DIRECTORY "${root}/usr/games")
file(RENAME "${root}/usr/bin/tumbler" "${root}/usr/games/tumbler")
# The units and super-server lines name the door where the package puts it.
set(TUMBLER_SOURCE "${CPACK_TUMBLER_SOURCE}")
set(TUMBLER_EXAMPLES "${root}/usr/share/tumbler/examples")
set(TUMBLER_BIN /usr/games/tumbler)
include("${CPACK_TUMBLER_SOURCE}/packaging/name-the-door.cmake")
file(GLOB left "${root}/usr/bin/*")
if(NOT left)
  file(REMOVE_RECURSE "${root}/usr/bin")
endif()
if(EXISTS "${root}/usr/etc")
  file(COPY "${root}/usr/etc/" DESTINATION "${root}/etc")
  file(REMOVE_RECURSE "${root}/usr/etc")
endif()

# gzip -n: no name or time stamp inside, so the same source makes the same package.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()
file(GLOB_RECURSE pages "${root}/usr/share/man/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    compress("${page}")
  endif()
endforeach()
set(doc "${root}/usr/share/doc/tumbler")
file(COPY_FILE "${CPACK_TUMBLER_SOURCE}/packaging/changelog" "${doc}/changelog")
compress("${doc}/changelog")

# Every file under /etc is a conffile: dpkg keeps the sysop's changes on an upgrade,
# leaves the files on a removal and takes them away on a purge.
file(GLOB_RECURSE etc LIST_DIRECTORIES false RELATIVE "${root}" "${root}/etc/*")
list(SORT etc)
set(list "")
foreach(f IN LISTS etc)
  string(APPEND list "/${f}\n")
endforeach()
file(WRITE "${CPACK_TUMBLER_CONFFILES}" "${list}")
