# Install.cmake: where `cmake --install` puts nolvet (laid out as Debian lays out CGI programs) and the
# .deb that `make package` builds from the same layout.
install(TARGETS nolvet RUNTIME DESTINATION ${NOLVET_INSTALL_CGIDIR})
# The installed program finds the library relative to its own folder (see main/CMakeLists.txt).
get_target_property(nolvet_build_rpath nolvet INSTALL_RPATH)
get_target_property(nolvet_installed_rpath nolvet NOLVET_INSTALLED_RPATH)
install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${NOLVET_INSTALL_CGIDIR}/nolvet\"
                   OLD_RPATH \"${nolvet_build_rpath}\" NEW_RPATH \"${nolvet_installed_rpath}\")")
install(TARGETS telquar8 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(size IN ITEMS 16 32 48)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/nolvet-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME nolvet.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The web servers' configuration files.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/webserver/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nolvet)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nolvet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "None")
set(CPACK_PACKAGE_CONTACT "The nolvet developers <nolvet@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CGI program that serves one page of coloured letters")
set(CPACK_PACKAGE_DESCRIPTION
    "nolvet answers a web request with a page of the letters A to Z, each in a colour drawn at random, "
    "and a footer with its support library's version and the date. It ships that library, libtelquar8.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # nolvet_1.0.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program binds libtelquar8 at run time and never links it; should that change, dpkg-shlibdeps finds
# the private library in the build folder instead of asking for a package that provides it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "apache2 | lighttpd | nginx")
include(CPack)
