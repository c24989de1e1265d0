# Run by CPack after it has made the packages of one generator
# (CPACK_POST_BUILD_SCRIPTS in cmake/packaging.cmake): a zip gets its Korean file names in
# code page 949, unmarked (packaging/zip_names.sh says why). The setup keeps Unicode names.
if(CPACK_GENERATOR STREQUAL "ZIP")
    foreach(zip IN LISTS CPACK_PACKAGE_FILES)
        execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../packaging/zip_names.sh ${zip}
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "packaging/zip_names.sh failed on ${zip}")
        endif()
    endforeach()
endif()
