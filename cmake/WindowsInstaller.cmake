# WindowsInstaller.cmake: the Windows build's installers, nolvet-1.0.0.0-win64.exe (NSIS, from
# cmake/nolvet.nsi.in) and nolvet-1.0.0.0-x64.msi (Windows Installer, built by wixl from
# cmake/nolvet.wxs.in), and the signing of everything shipped. Both installers lay out the same files:
# INSTDIR\cgi-bin holds nolvet.exe and telquar8.dll alone (the folder a web server is given), the
# uninstaller and the documents stay in INSTDIR. Both register the event source "nolvet", which the web
# server's account cannot do, and an Add/Remove Programs entry.
set(NOLVET_PUBLISHER "nolvet project" CACHE STRING "Publisher named by the installers and Add/Remove Programs")
set(NOLVET_ABOUT_URL "${NOLVET_HOME_PAGE_URL}" CACHE STRING "Address of the Add/Remove entry's support link")

# Signing: given a certificate (PEM or DER, with its chain) and its key, nolvet.exe and telquar8.dll are
# signed when linked, the uninstaller and both installers when made, with osslsigncode (SHA-256).
set(NOLVET_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate for the Windows binaries; empty: unsigned")
set(NOLVET_SIGN_KEY "" CACHE FILEPATH "Private key of NOLVET_SIGN_CERT")
set(NOLVET_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service for the signatures; empty: none")
set(nolvet_signing OFF)
if(NOLVET_SIGN_CERT OR NOLVET_SIGN_KEY)
  if(NOT (EXISTS "${NOLVET_SIGN_CERT}" AND EXISTS "${NOLVET_SIGN_KEY}"))
    message(FATAL_ERROR "Signing needs both NOLVET_SIGN_CERT and NOLVET_SIGN_KEY as existing files: "
                        "'${NOLVET_SIGN_CERT}', '${NOLVET_SIGN_KEY}'")
  endif()
  find_program(NOLVET_OSSLSIGNCODE osslsigncode REQUIRED)
  set(nolvet_signing ON)
  set(nolvet_sign ${NOLVET_OSSLSIGNCODE} sign -certs ${NOLVET_SIGN_CERT} -key ${NOLVET_SIGN_KEY} -h sha256
                  -n nolvet -i ${NOLVET_ABOUT_URL})
  if(NOLVET_SIGN_TIMESTAMP_URL)
    list(APPEND nolvet_sign -ts ${NOLVET_SIGN_TIMESTAMP_URL})
  endif()
  message(STATUS "The Windows binaries and installers are signed with ${NOLVET_SIGN_CERT}")
  foreach(target nolvet telquar8)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${nolvet_sign} -in $<TARGET_FILE:${target}> -out $<TARGET_FILE:${target}>.signed
      COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.signed $<TARGET_FILE:${target}>
      COMMENT "Signing $<TARGET_FILE_NAME:${target}>" VERBATIM)
  endforeach()
  # makensis runs the line through the shell with the file's path for %1.
  list(JOIN nolvet_sign " " nolvet_sign_line)
  set(nolvet_nsis_sign "${nolvet_sign_line} -in \"%1\" -out \"%1.signed\" && mv -f \"%1.signed\" \"%1\"")
  set(NOLVET_NSIS_SIGNING "!uninstfinalize '${nolvet_nsis_sign}'\n!finalize '${nolvet_nsis_sign}'")
else()
  message(STATUS "The Windows binaries and installers are left unsigned: give NOLVET_SIGN_CERT and NOLVET_SIGN_KEY to sign them")
  set(NOLVET_NSIS_SIGNING "; unsigned: no certificate was given")
endif()

find_program(NOLVET_MAKENSIS makensis)
if(NOLVET_MAKENSIS)
  set(NOLVET_INSTALLER_NAME nolvet-${PROJECT_VERSION}-win64.exe)
  set(NOLVET_INSTALLER_FILE ${PROJECT_BINARY_DIR}/${NOLVET_INSTALLER_NAME})
  set(NOLVET_EXE ${PROJECT_BINARY_DIR}/nolvet.exe)
  set(TELQUAR8_DLL ${PROJECT_BINARY_DIR}/telquar8.dll)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/nolvet.nsi.in ${PROJECT_BINARY_DIR}/nolvet.nsi @ONLY)
  add_custom_command(OUTPUT ${NOLVET_INSTALLER_FILE}
    COMMAND ${NOLVET_MAKENSIS} -V2 -WX ${PROJECT_BINARY_DIR}/nolvet.nsi
    DEPENDS nolvet telquar8 ${PROJECT_BINARY_DIR}/nolvet.nsi ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Making ${NOLVET_INSTALLER_NAME}" VERBATIM)
  add_custom_target(nolvet_installer ALL DEPENDS ${NOLVET_INSTALLER_FILE})
else()
  message(STATUS "The NSIS installer is left out: it needs makensis (Debian's nsis)")
endif()
