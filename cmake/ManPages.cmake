# The manual pages, compressed while the program is built (as Debian ships them) and installed
# into share/man/man1.
set(VEXLORN_MAN_PAGES vexlorn-cli.1 Vexlorn.1)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_pages)
foreach(page IN LISTS VEXLORN_MAN_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
    set(copy ${PROJECT_BINARY_DIR}/man/${page})
    set(compressed ${copy}.gz)
    # -n leaves out the name and time, so the same page always compresses to the same bytes.
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${GZIP_PROGRAM} -9 -n -f ${copy}
        DEPENDS ${source}
        COMMENT "Compressing the manual page ${page}"
        VERBATIM)
    list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION share/man/man1)
