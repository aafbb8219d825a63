# Link options that make the programs start faster. A page drawn by a fresh
# process spends a good part of its time in the dynamic loader: mapping the
# libraries, applying relocations and looking up symbols.
#   --as-needed            records only the libraries a binary really uses,
#                          so none is loaded for nothing
#   -O1                    lets the linker tune the symbol hash tables of
#                          the shared libraries
#   -z pack-relative-relocs
#                          packs the relative relocations of a
#                          position-independent binary (tens of thousands
#                          of them: every vtable and pointer table) into a
#                          compact table that the loader walks in a tight
#                          loop; only where the linker and the C library
#                          support it
include(CheckLinkerFlag)

add_link_options("LINKER:--as-needed" "LINKER:-O1")

# A linker that does not know the option only warns (and ignores it): the
# check turns its warnings into errors.
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs,--fatal-warnings" CORVAN_LINKER_HAS_RELR)
if(CORVAN_LINKER_HAS_RELR)
  add_link_options("LINKER:-z,pack-relative-relocs")
endif()
