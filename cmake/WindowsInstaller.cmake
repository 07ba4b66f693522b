# WindowsInstaller.cmake: nolvet-1.0.0.0-win64.exe, the 64-bit NSIS installer of the Windows build
# (cmake --build build-windows --target package). It puts nolvet.exe and telquar8.dll into
# Program Files\nolvet and registers the event source "nolvet", which the web server's account cannot do;
# its uninstaller takes away every file and key it made.
install(PROGRAMS $<TARGET_FILE:nolvet> $<TARGET_FILE:telquar8> DESTINATION .)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME nolvet)
set(CPACK_PACKAGE_VENDOR None)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A CGI program that serves one web page")
set(CPACK_PACKAGE_FILE_NAME nolvet-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY nolvet)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY nolvet)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_PACKAGE_NAME nolvet)
set(CPACK_NSIS_DISPLAY_NAME nolvet)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/icons/nolvet.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/icons/nolvet.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME nolvet.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

set(nolvet_event_source "SYSTEM\\\\CurrentControlSet\\\\Services\\\\EventLog\\\\Application\\\\nolvet")
# A 64-bit installer, so that it sees the 64-bit registry and Program Files. The stock uninstaller removes
# Software\None\nolvet but not the vendor's key above it: once the uninstall has succeeded, that key goes too
# when nothing else is in it. The installer records no file's date, which would tie its bytes to the time
# of the build; the installed files take the time of the install.
set(CPACK_NSIS_DEFINES "
  Target amd64-unicode
  SetDateSave off
  Function un.onUninstSuccess
    DeleteRegKey /ifempty SHCTX 'Software\\\\None'
  FunctionEnd")
# The message table that Event Viewer renders the entries with is inside nolvet.exe; the entries carry
# the three types errors, warnings and information (1 | 2 | 4).
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  WriteRegExpandStr HKLM '${nolvet_event_source}' 'EventMessageFile' '$INSTDIR\\\\nolvet.exe'
  WriteRegDWORD HKLM '${nolvet_event_source}' 'TypesSupported' 7")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  DeleteRegKey HKLM '${nolvet_event_source}'")

include(CPack)
