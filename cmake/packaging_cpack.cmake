# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE in cmake/packaging.cmake):
# the setup gets the zip's name with -setup added, so that both sit side by side in dist/.
if(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
