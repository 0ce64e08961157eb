# Writes the symbol file of PROGRAM into the symbol store STORE, laid out as
# minidump readers look for it: STORE/<name>/<id>/<name>.sym, where the id is
# the one dump_syms (DUMP_SYMS) reads from the program's build id. Older
# symbol files of the same program are removed, so the store holds the
# program as it is now.
#
#   cmake -DDUMP_SYMS=... -DPROGRAM=... -DSTORE=... -P make_symbol_store.cmake
get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND "${DUMP_SYMS}" "${PROGRAM}"
    OUTPUT_FILE "${STORE}/${name}.sym.new"
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dump_syms failed on ${PROGRAM}: ${errors}")
endif()
# The first line: MODULE <os> <architecture> <id> <name>.
file(STRINGS "${STORE}/${name}.sym.new" module LIMIT_COUNT 1)
string(REGEX MATCH "^MODULE [^ ]+ [^ ]+ ([0-9A-F]+) " matched "${module}")
if(NOT matched)
    message(FATAL_ERROR "dump_syms gave no module line for ${PROGRAM}: ${module}")
endif()
file(REMOVE_RECURSE "${STORE}/${name}")
file(MAKE_DIRECTORY "${STORE}/${name}/${CMAKE_MATCH_1}")
file(RENAME "${STORE}/${name}.sym.new" "${STORE}/${name}/${CMAKE_MATCH_1}/${name}.sym")
