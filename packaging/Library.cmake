# The C++ interface as a CMake package: libtessilon.a, its header under
# include/tessilon/, and `find_package(Tessilon)` giving Tessilon::tessilon,
# which finds the libraries it links by itself. The example program that
# uses it goes with the other examples.
include(CMakePackageConfigHelpers)

set(tessilon_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tessilon)
install(TARGETS tessilon_package EXPORT TessilonTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tessilon
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TessilonTargets NAMESPACE Tessilon:: DESTINATION ${tessilon_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TessilonConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packaging/TessilonConfig.cmake
    INSTALL_DESTINATION ${tessilon_cmake_dir})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/TessilonConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/TessilonConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/TessilonConfigVersion.cmake
        DESTINATION ${tessilon_cmake_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/render_views
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# What building against the library needs besides the package: a compiler,
# CMake, and the headers of the libraries it links.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "cmake, g++, libpng-dev, libjpeg62-turbo-dev, libdraco-dev, libmeshoptimizer-dev")
