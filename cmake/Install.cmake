# Install.cmake: where `cmake --install` puts nolvet, laid out as Debian lays out CGI programs. The Debian
# package is built from this layout by debhelper (debian/).
# The program of the install looks for its library in the private folder, relative to its own.
install(TARGETS nolvet_installed RUNTIME DESTINATION ${NOLVET_INSTALL_CGIDIR})
# The program's own library, in a folder that neither the loader nor ldconfig searches.
install(TARGETS telquar8 LIBRARY DESTINATION ${NOLVET_INSTALL_LIBRARYDIR})
foreach(size IN ITEMS 16 32 48)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/nolvet-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME nolvet.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
