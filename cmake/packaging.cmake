# Release packaging, included at the end of the root CMakeLists.txt: the version the
# programs show and the manifest of the Windows programs. The version is written once,
# in project(VERSION) of the root file.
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
