# Install rules: headers, both configurations (each in its own folder, since
# both are named libtorvane), a CMake package and pkg-config files.
include(CMakePackageConfigHelpers)

set(TORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Torvane)
# The pkg-config files find the prefix from their own folder.
file(RELATIVE_PATH TORVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/torvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(config ui utility)
    install(TARGETS torvane_${config} EXPORT TorvaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/torvane/${config}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    set(TORVANE_PC_CONFIG ${config})
    string(TOUPPER ${config} TORVANE_PC_DEFINE)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/torvane.pc.in ${PROJECT_BINARY_DIR}/torvane-${config}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/torvane-${config}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
install(EXPORT TorvaneTargets NAMESPACE Torvane:: DESTINATION ${TORVANE_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TorvaneConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake
    INSTALL_DESTINATION ${TORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake ${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
    DESTINATION ${TORVANE_CMAKE_DIR})
