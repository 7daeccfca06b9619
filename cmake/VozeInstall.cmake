# A desktop entry made from template when the install runs, so that its Exec line names
# <prefix>/<dir>/<program> for the prefix given then (`cmake --install --prefix`), not only the
# one configured. @PROGRAM@ in the template stands for that path.
function(voze_install_desktop_entry template dir program)
    get_filename_component(name "${template}" NAME_WLE)
    set(made "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    if(IS_ABSOLUTE "${dir}")
        set(path "${dir}/${program}")
    else()
        set(path "\${CMAKE_INSTALL_PREFIX}/${dir}/${program}")
    endif()
    install(CODE "
        set(PROGRAM \"${path}\")
        if(NOT PROGRAM MATCHES \"^[A-Za-z0-9_/.+-]+$\")
            message(WARNING \"\${PROGRAM} needs quoting; its desktop entry will not start it\")
        endif()
        configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/${template}\" \"${made}\" @ONLY)")
    install(FILES "${made}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endfunction()
