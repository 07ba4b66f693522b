# WindowsInstaller.cmake: the Windows build's installers, nolvet-1.0.0.0-win64.exe (NSIS, from
# cmake/nolvet.nsi.in) and nolvet-1.0.0.0-x64.msi (Windows Installer, built by wixl from
# cmake/nolvet.wxs.in), and the signing of everything shipped. Both installers lay out the same files:
# INSTDIR\cgi-bin holds nolvet.exe and telquar8.dll alone (the folder a web server is given), the
# uninstaller and the documents stay in INSTDIR. Both register the event source "nolvet", which the web
# server's account cannot do, and an Add/Remove Programs entry.
set(NOLVET_PUBLISHER "nolvet project" CACHE STRING "Publisher named by the installers and Add/Remove Programs")
set(NOLVET_ABOUT_URL "${NOLVET_HOME_PAGE_URL}" CACHE STRING "Address of the Add/Remove entry's support link")

find_program(NOLVET_MAKENSIS makensis)
if(NOLVET_MAKENSIS)
  set(NOLVET_INSTALLER_NAME nolvet-${PROJECT_VERSION}-win64.exe)
  set(NOLVET_INSTALLER_FILE ${PROJECT_BINARY_DIR}/${NOLVET_INSTALLER_NAME})
  set(NOLVET_EXE ${PROJECT_BINARY_DIR}/nolvet.exe)
  set(TELQUAR8_DLL ${PROJECT_BINARY_DIR}/telquar8.dll)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/nolvet.nsi.in ${PROJECT_BINARY_DIR}/nolvet.nsi @ONLY)
  add_custom_command(OUTPUT ${NOLVET_INSTALLER_FILE}
    COMMAND ${NOLVET_MAKENSIS} -V2 -WX ${PROJECT_BINARY_DIR}/nolvet.nsi
    DEPENDS nolvet telquar8 ${PROJECT_BINARY_DIR}/nolvet.nsi ${PROJECT_SOURCE_DIR}/README.Windows.md
            ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Making ${NOLVET_INSTALLER_NAME}" VERBATIM)
  add_custom_target(nolvet_installer ALL DEPENDS ${NOLVET_INSTALLER_FILE})
else()
  message(STATUS "The NSIS installer is left out: it needs makensis (Debian's nsis)")
endif()

# The MSI: wixl takes its files by names relative to its folder, so they are gathered (signed) into one.
find_program(NOLVET_WIXL wixl)
if(NOLVET_WIXL)
  set(NOLVET_MSI_FILE ${PROJECT_BINARY_DIR}/nolvet-${PROJECT_VERSION}-x64.msi)
  set(msi_folder ${PROJECT_BINARY_DIR}/msi)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/nolvet.wxs.in ${msi_folder}/nolvet.wxs @ONLY)
  set(msi_commands
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:nolvet> $<TARGET_FILE:telquar8>
            ${PROJECT_SOURCE_DIR}/README.Windows.md ${PROJECT_SOURCE_DIR}/assets/icons/nolvet.ico ${msi_folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${msi_folder}/LICENSE.txt
    COMMAND ${NOLVET_WIXL} -a x64 -D Version=${PROJECT_VERSION} -o ${NOLVET_MSI_FILE} nolvet.wxs)
  if(nolvet_signing)
    list(APPEND msi_commands
      COMMAND ${nolvet_sign} -in ${NOLVET_MSI_FILE} -out ${NOLVET_MSI_FILE}.signed
      COMMAND ${CMAKE_COMMAND} -E rename ${NOLVET_MSI_FILE}.signed ${NOLVET_MSI_FILE})
  endif()
  add_custom_command(OUTPUT ${NOLVET_MSI_FILE} ${msi_commands}
    WORKING_DIRECTORY ${msi_folder}
    DEPENDS nolvet telquar8 ${msi_folder}/nolvet.wxs ${PROJECT_SOURCE_DIR}/README.Windows.md
            ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Making nolvet-${PROJECT_VERSION}-x64.msi" VERBATIM)
  add_custom_target(nolvet_msi ALL DEPENDS ${NOLVET_MSI_FILE})
else()
  message(STATUS "The MSI is left out: it needs wixl (Debian's wixl)")
endif()
