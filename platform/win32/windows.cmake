# What makes a Windows program of a target: the icon, version information and manifest as resources, Qt's
# Windows plugins linked in (a static Qt loads no plugin at run time), and after the link the symbols
# stripped and the PE header's run-from-swap flag set. Included by the top CMakeLists.txt on Windows.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZOPPEL_WIN32_DIR ${CMAKE_CURRENT_LIST_DIR})

# Windows' version fields have four parts.
set(ZOPPEL_VERSION_QUAD_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(ZOPPEL_VERSION_QUAD ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)

set(ZOPPEL_RC_ICON ${ZOPPEL_WIN32_DIR}/zoppel.ico)
set(ZOPPEL_RC_MANIFEST ${CMAKE_BINARY_DIR}/zoppel.manifest)
configure_file(${ZOPPEL_WIN32_DIR}/zoppel.manifest.in ${ZOPPEL_RC_MANIFEST} @ONLY)

function(zoppel_windows_program target)
    get_target_property(ZOPPEL_RC_NAME ${target} OUTPUT_NAME)
    if(NOT ZOPPEL_RC_NAME)
        set(ZOPPEL_RC_NAME ${target})
    endif()
    set(ZOPPEL_RC_FILENAME ${ZOPPEL_RC_NAME}.exe)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${ZOPPEL_WIN32_DIR}/zoppel.rc.in ${rc} @ONLY)
    # windres reads the icon and the manifest itself; CMake doesn't see those includes.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ZOPPEL_RC_ICON};${ZOPPEL_RC_MANIFEST}")
    target_sources(${target} PRIVATE ${rc})

    qt_import_plugins(${target} INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin)

    # The flag goes in after the strip: strip writes the header anew and drops it (binutils 2.40).
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_STRIP} $<TARGET_FILE:${target}>
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/pe-set-net-run-from-swap.py $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()

# <name>-<version>-win64.zip beside the program: the program and LEESMIJ.txt, the read-me with Windows' line
# ends. Target <target>_zip.
function(zoppel_windows_zip target)
    find_program(ZOPPEL_ZIP zip REQUIRED)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    set(readme ${CMAKE_CURRENT_BINARY_DIR}/LEESMIJ.txt)
    configure_file(${ZOPPEL_WIN32_DIR}/LEESMIJ.txt ${readme} @ONLY NEWLINE_STYLE CRLF)
    set(archive ${CMAKE_BINARY_DIR}/${name}-${PROJECT_VERSION}-win64.zip)
    # Made anew each time: zip adds to an archive that is already there.
    add_custom_command(OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
        COMMAND ${ZOPPEL_ZIP} -q -X -j ${archive} $<TARGET_FILE:${target}> ${readme}
        DEPENDS ${target} ${readme}
        VERBATIM)
    add_custom_target(${target}_zip ALL DEPENDS ${archive})
endfunction()
