# Runs at install time: writes the desktop entry naming the program under the prefix chosen then.
# In: entry_template, entry_file, and CMAKE_INSTALL_PREFIX / bindir of the install.
set(program "${CMAKE_INSTALL_PREFIX}/${bindir}/drav")
if(program MATCHES "[^-A-Za-z0-9/._+]")
    # Quoted as the desktop entry format asks: inside the quotes ", `, $ and \ take a backslash,
    # % doubles; then the file's own string escaping doubles every backslash again.
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
    string(REPLACE "%" "%%" program "${program}")
    string(REPLACE "\\" "\\\\" program "${program}")
    set(program "\"${program}\"")
endif()
if(program MATCHES "[\n\r\t]")
    message(FATAL_ERROR "A desktop entry cannot name a program whose path has a line break or tab: ${program}")
endif()
set(drav_installed_program "${program}")
configure_file("${entry_template}" "${entry_file}" @ONLY)
