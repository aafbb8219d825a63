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

# The functions that drawing a page runs are placed together at the front of
# the code (cmake/TextOrder.ld, written by bench/order_text.py from profiles
# of the bench and corpus documents): a process that draws one page runs
# about a fifth of the engine's code, and each 64 KiB of it first run costs a
# page fault. The code is compiled one section per function so that the
# linker can move them; a function the list does not name stays in place.
add_compile_options(-ffunction-sections)
set(CORVAN_TEXT_ORDER "${CMAKE_CURRENT_LIST_DIR}/TextOrder.ld")
check_linker_flag(CXX "LINKER:-T,${CORVAN_TEXT_ORDER},--fatal-warnings" CORVAN_LINKER_TAKES_TEXT_ORDER)

# Orders the code of target (a program or shared library) by the list.
function(corvan_order_text target)
  if(CORVAN_LINKER_TAKES_TEXT_ORDER)
    target_link_options(${target} PRIVATE "LINKER:-T,${CORVAN_TEXT_ORDER}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CORVAN_TEXT_ORDER}")
  endif()
endfunction()

# Our GDI+ library is found beside target, through a link to it made there
# after each build, rather than through a run path into the build tree: the
# loader looks for every library a program needs in each folder of its run
# path before the system's, so a run path costs the start of every process
# some forty failed look-ups.
function(corvan_gdiplus_beside target)
  set_property(TARGET ${target} PROPERTY CORVAN_GDIPLUS_BESIDE ON)
  # One link for all the programs of a folder, made by one rule.
  string(MD5 folder_key "${CMAKE_CURRENT_BINARY_DIR}")
  set(link_target corvan_gdiplus_beside_${folder_key})
  if(NOT TARGET ${link_target})
    # The name the program loads it by.
    set(link "${CMAKE_CURRENT_BINARY_DIR}/libcorvan_gdiplus.so")
    add_custom_command(OUTPUT "${link}"
                       COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:corvan_gdiplus>" "${link}"
                       DEPENDS corvan_gdiplus VERBATIM)
    add_custom_target(${link_target} DEPENDS "${link}")
  endif()
  add_dependencies(${target} ${link_target})
endfunction()
