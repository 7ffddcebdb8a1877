# The installed copies of the door server's units and super-server lines, made from
# the source's examples with the door's installed path in place of @TUMBLER_BIN@.
# Given: TUMBLER_SOURCE (the source tree), TUMBLER_EXAMPLES (the installed examples
# directory), TUMBLER_BIN (the door's path on the machine it runs on).
foreach(name inetd.conf xinetd.tumbler-telnet xinetd.tumbler-rlogin
             tumbler-telnet@.service tumbler-rlogin@.service)
  configure_file("${TUMBLER_SOURCE}/examples/server/${name}" "${TUMBLER_EXAMPLES}/server/${name}" @ONLY)
endforeach()
