# The binaries that ship link the host core and never the testing layer. A folder that builds one
# names it with tilvane_production_binary(<target>); the test tilvane_production_symbols checks each
# of them for the testing layer's symbols.
function(tilvane_production_binary target)
  set_property(GLOBAL APPEND PROPERTY TILVANE_PRODUCTION_BINARIES ${target})
endfunction()
