# Release packaging, included at the end of the root CMakeLists.txt: the version the
# programs show, the manifest of the Windows programs, and what CPack packs
# (scripts/package.sh runs it in each build). A Windows build makes a portable zip and a
# per-user NSIS setup; the native build makes a .deb with the command line, the simulator
# and their man pages. The version is written once, in project(VERSION) of the root file.
# Not for building the programs themselves: their folders' CMakeLists.txt do that.

# --- The version: torvane-cli --version and the version record of torvane.exe. ---
set(TORVANE_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/torvane_version.h.in
               ${TORVANE_VERSION_DIR}/torvane_version.h @ONLY)
target_include_directories(torvane-cli PRIVATE ${TORVANE_VERSION_DIR})
if(WIN32)
    target_include_directories(torvane PRIVATE ${TORVANE_VERSION_DIR})
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/ui/torvane.rc TARGET_DIRECTORY torvane APPEND
        PROPERTY OBJECT_DEPENDS ${TORVANE_VERSION_DIR}/torvane_version.h)
endif()

# --- The manifest of the Windows programs: asInvoker, Windows 7 to 11, Common Controls 6,
# system DPI awareness. Configured into the version folder, which both programs' resource
# compiles search.
set(TORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
if(WIN32)
    enable_language(RC)
    configure_file(${TORVANE_PACKAGING_DIR}/torvane.manifest.in
                   ${TORVANE_VERSION_DIR}/torvane.manifest @ONLY)
    foreach(program torvane torvane-cli)
        target_sources(${program} PRIVATE ${TORVANE_PACKAGING_DIR}/manifest.rc)
        set_source_files_properties(${TORVANE_PACKAGING_DIR}/manifest.rc TARGET_DIRECTORY ${program}
            PROPERTIES OBJECT_DEPENDS ${TORVANE_VERSION_DIR}/torvane.manifest)
    endforeach()
endif()

# A Windows test helper that looks at torvane.exe from outside (scripts/test.d/dpi.sh,
# scripts/test.d/packages.sh).
if(WIN32 AND TORVANE_TESTS)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/package ${CMAKE_BINARY_DIR}/tests/package)
endif()

# --- The packages (scripts/package.sh). ---
set(TORVANE_STAGE_DIR ${CMAKE_BINARY_DIR}/package-files)
# CPack installs what scripts/package.sh has built, no more: in the 32-bit build not
# every test program compiles, and those are never packed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VENDOR "TORVANE")
set(CPACK_PACKAGE_CONTACT "TORVANE developers <torvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Copies a motor drive's parameters between the drive and a CSV file over RS-485")
set(CPACK_RESOURCE_FILE_LICENSE ${TORVANE_PACKAGING_DIR}/LICENSE.txt)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
set(CPACK_STRIP_FILES ON)
find_program(TORVANE_PANDOC pandoc)

if(WIN32)
    # Files beside the programs, in the form Windows' own tools read: the profile in
    # UTF-16 with CR LF, the license with CR LF (Notepad on Windows 7 shows LF-only text as
    # one line), and the user guides (Korean and English) rendered to self-contained HTML.
    # The profile goes out as torvane.ini.default, never as torvane.ini: unpacking or
    # installing a new version over an old one must not reset the settings a technician
    # saved there. The program works with its defaults while torvane.ini is missing and
    # makes the file when the settings are first saved.
    set(to_windows ${TORVANE_PACKAGING_DIR}/windows_text.sh)
    set(default_ini ${TORVANE_STAGE_DIR}/torvane.ini.default)
    add_custom_command(
        OUTPUT ${default_ini}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANE_STAGE_DIR}
        COMMAND sh ${to_windows} ${TORVANE_PACKAGING_DIR}/torvane.ini.default ${default_ini} utf-16
        DEPENDS ${to_windows} ${TORVANE_PACKAGING_DIR}/torvane.ini.default
        COMMENT "Converting torvane.ini.default for Windows"
        VERBATIM)
    # The license is made when CMake runs: CPack wants the setup's license page to exist
    # then, in a fresh build folder too.
    configure_file(${TORVANE_PACKAGING_DIR}/LICENSE.txt ${TORVANE_STAGE_DIR}/LICENSE.txt
                   @ONLY NEWLINE_STYLE CRLF)
    set(package_files ${default_ini} ${TORVANE_STAGE_DIR}/LICENSE.txt)
    # The setup's license page: the Korean text first, the English original after it, in one
    # UTF-8 file with a byte-order mark (makensis reads text without one in the code page of
    # the machine it runs on) and CR LF. Only the page: the folder gets LICENSE.txt.
    file(READ ${TORVANE_PACKAGING_DIR}/LICENSE.ko.txt license_ko)
    file(READ ${TORVANE_PACKAGING_DIR}/LICENSE.txt license_en)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${TORVANE_PACKAGING_DIR}/LICENSE.ko.txt ${TORVANE_PACKAGING_DIR}/LICENSE.txt)
    string(ASCII 239 187 191 utf8_bom)
    file(WRITE ${TORVANE_STAGE_DIR}/setup-license.txt.in "${utf8_bom}${license_ko}${license_en}")
    configure_file(${TORVANE_STAGE_DIR}/setup-license.txt.in ${TORVANE_STAGE_DIR}/setup-license.txt
                   @ONLY NEWLINE_STYLE CRLF)
    set(CPACK_RESOURCE_FILE_LICENSE ${TORVANE_STAGE_DIR}/setup-license.txt)

    # The guides, Korean and English: every picture each shows, from docs/, is embedded, so
    # the HTML stands alone. Headings get the anchors GitHub gives them, so that the table
    # of contents' links work both there and in the HTML.
    if(TORVANE_PANDOC)
        file(GLOB_RECURSE guide_pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.png)
        foreach(guide IN ITEMS "사용설명서:ko" "user-guide:en")
            string(REPLACE ":" ";" guide ${guide})
            list(GET guide 0 guide_name)
            list(GET guide 1 guide_lang)
            set(guide_md ${CMAKE_SOURCE_DIR}/docs/${guide_name}.md)
            set(guide_html ${TORVANE_STAGE_DIR}/${guide_name}.html)
            add_custom_command(
                OUTPUT ${guide_html}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANE_STAGE_DIR}
                COMMAND ${TORVANE_PANDOC} --from=markdown+gfm_auto_identifiers --to=html5
                        --standalone --self-contained --resource-path=${CMAKE_SOURCE_DIR}/docs
                        --variable=lang:${guide_lang} --output=${guide_html} ${guide_md}
                DEPENDS ${guide_md} ${guide_pictures}
                WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/docs
                COMMENT "Rendering the user guide (${guide_lang})"
                VERBATIM)
            list(APPEND package_files ${guide_html})
        endforeach()
    else()
        message(STATUS "pandoc not found: packages made from this build lack the user guides")
    endif()
    add_custom_target(torvane_package_files DEPENDS ${package_files})

    install(TARGETS torvane torvane-cli RUNTIME DESTINATION .)
    install(FILES ${package_files} DESTINATION .)

    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(bits 64)
        set(CPACK_TORVANE_NSIS_TARGET amd64-unicode)
    else()
        set(bits 32)
        set(CPACK_TORVANE_NSIS_TARGET x86-unicode)
    endif()
    set(CPACK_GENERATOR "ZIP;NSIS")
    set(CPACK_PACKAGE_FILE_NAME torvane-${PROJECT_VERSION}-win${bits})
    # No folder inside the zip: Explorer's "Extract all" already makes one named after it.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_NSIS_PACKAGE_NAME "TORVANE")
    set(CPACK_TORVANE_ICON ${CMAKE_SOURCE_DIR}/ui/torvane.ico)
    # Our own template: the stock one installs for all users and needs admin rights.
    list(PREPEND CMAKE_MODULE_PATH ${TORVANE_PACKAGING_DIR})
    # CPack names the setup like the zip; the -setup suffix tells them apart in dist/.
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging_cpack.cmake)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/packaging_cpack_zip.cmake)
else()
    # The man pages, written in markdown (docs/man) and rendered with this build's
    # version in their footer. "-smart" keeps the options' "--" as typed.
    set(manpages "")
    if(TORVANE_PANDOC)
        foreach(program torvane-cli torvane-drivesim)
            set(source ${CMAKE_SOURCE_DIR}/docs/man/${program}.1.md)
            set(page ${TORVANE_STAGE_DIR}/${program}.1)
            add_custom_command(
                OUTPUT ${page}.gz
                COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANE_STAGE_DIR}
                COMMAND ${TORVANE_PANDOC} --from=markdown-smart --to=man --standalone
                        "--metadata=footer:torvane ${PROJECT_VERSION}" --output=${page} ${source}
                COMMAND gzip -9nf ${page}
                DEPENDS ${source}
                COMMENT "Making the man page of ${program}"
                VERBATIM)
            list(APPEND manpages ${page}.gz)
        endforeach()
        install(FILES ${manpages} DESTINATION share/man/man1)
    else()
        message(STATUS "pandoc not found: packages made from this build lack the man pages")
    endif()
    add_custom_target(torvane_package_files DEPENDS ${manpages})

    install(TARGETS torvane-cli torvane-drivesim RUNTIME DESTINATION bin)
    # The notices in Debian's machine-readable form: TORVANE's own terms and those of the
    # libraries built into the programs.
    install(FILES ${TORVANE_PACKAGING_DIR}/copyright DESTINATION share/doc/torvane)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "torvane-cli reads a drive's parameters into a parameter file and writes a file\nback into a drive over a serial line (Modbus RTU). torvane-drivesim is a drive on\na pseudo-terminal, for trying the tool without hardware.")
endif()

include(CPack)
