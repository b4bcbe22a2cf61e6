# Runs in CPack once the files are staged: strips the programs as Debian's dh_strip does (the
# symbols linking does not need, the debug information, and the .comment and .note sections the
# compiler leaves), where a plain strip would keep the sections.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program ${staged})
    execute_process(
        COMMAND "${CPACK_DRAV_STRIP}" --remove-section=.comment --remove-section=.note
            --strip-unneeded "${program}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
