# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of it: the program, its manual page, its bash
# completion, the examples, README, changelog and copyright under
# share/doc/tessilon, and the C++ library with its header and CMake package
# (Library.cmake). Nothing else installs anything (no test or benchmark
# programs).

# Debian's layout names the documentation folder after the package, not the
# project.
set(CMAKE_INSTALL_DOCDIR "share/doc/tessilon" CACHE PATH "Documentation (DATAROOTDIR/doc/tessilon)")
include(GNUInstallDirs)

install(TARGETS tessilon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Python module where Debian's python3 looks for packaged modules.
if(TARGET tessilon_python)
    install(TARGETS tessilon_python LIBRARY DESTINATION lib/python3/dist-packages)
endif()

# Debian wants manual pages and changelogs compressed with gzip -9; -n leaves
# out the name and time stamp so the package's bytes do not depend on when it
# was built.
find_program(GZIP_EXE gzip REQUIRED)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
function(tessilon_gzip source name)
    add_custom_command(
        OUTPUT ${packaging_out}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${packaging_out}/${name}
        COMMAND ${GZIP_EXE} -9 -n -f ${packaging_out}/${name}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
endfunction()
tessilon_gzip(${PROJECT_SOURCE_DIR}/docs/tessilon.1 tessilon.1)
tessilon_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog changelog)
add_custom_target(tessilon_compressed_docs ALL
    DEPENDS ${packaging_out}/tessilon.1.gz ${packaging_out}/changelog.gz)

install(FILES ${packaging_out}/tessilon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/tessilon
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging_out}/changelog.gz
              ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/rocket.obj ${PROJECT_SOURCE_DIR}/examples/rocket.mtl
              ${PROJECT_SOURCE_DIR}/examples/knot.obj
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
include(${CMAKE_CURRENT_LIST_DIR}/Library.cmake)

# The changelog's latest entry names the version being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tessilon \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog must begin with an entry for "
                        "tessilon (${PROJECT_VERSION}), not: ${changelog_head}")
endif()

set(TESSILON_PACKAGE_MAINTAINER "Tessilon maintainers <maintainers@tessilon.example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessilon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "toon renderer for Wavefront OBJ models")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tessilon draws a Wavefront OBJ model with its MTL materials, orthographic
and lit by one directional light, as a toon picture: flat bands of diffuse
shade, 3x3 supersampled, with black one-pixel outlines where the material
changes, into an uncompressed BMP or TGA file. The same input always gives
the same bytes.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tessilon_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSILON_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the program links
# The general importer's library is loaded at run time, not linked, so the
# scan cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libassimp5")
if(TARGET tessilon_python)  # the module: built for one minor version of python3, and NumPy
    math(EXPR python_next_minor "${Python3_VERSION_MINOR} + 1")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
           ", python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~)"
           ", python3 (<< ${Python3_VERSION_MAJOR}.${python_next_minor}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
