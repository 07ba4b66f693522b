# Signing.cmake: code signing of the Windows build. Given a certificate (PEM or DER, with its chain) and its
# key, nolvet.exe and telquar8.dll are signed when linked (nolvet_sign_target, called where each target is
# made), the uninstaller and both installers when made (cmake/WindowsInstaller.cmake), with osslsigncode
# (SHA-256). Without them everything stays unsigned, and the configuration says so.
set(NOLVET_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate for the Windows binaries; empty: unsigned")
set(NOLVET_SIGN_KEY "" CACHE FILEPATH "Private key of NOLVET_SIGN_CERT")
set(NOLVET_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service for the signatures; empty: none")
# A fixed signing time (seconds since 1970) makes the same certificate and key sign the same bytes alike,
# so that a signed build can be reproduced; by default SOURCE_DATE_EPOCH's, when it is set.
set(NOLVET_SIGN_TIME "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING "Signing time of the signatures, in seconds since 1970; empty: the time of signing")
set(nolvet_signing OFF)
if(NOLVET_SIGN_CERT OR NOLVET_SIGN_KEY)
  if(NOT (EXISTS "${NOLVET_SIGN_CERT}" AND EXISTS "${NOLVET_SIGN_KEY}"))
    message(FATAL_ERROR "Signing needs both NOLVET_SIGN_CERT and NOLVET_SIGN_KEY as existing files: "
                        "'${NOLVET_SIGN_CERT}', '${NOLVET_SIGN_KEY}'")
  endif()
  find_program(NOLVET_OSSLSIGNCODE osslsigncode REQUIRED)
  set(nolvet_signing ON)
  set(nolvet_sign ${NOLVET_OSSLSIGNCODE} sign -certs ${NOLVET_SIGN_CERT} -key ${NOLVET_SIGN_KEY} -h sha256
                  -n nolvet)
  if(NOLVET_SIGN_TIMESTAMP_URL)
    list(APPEND nolvet_sign -ts ${NOLVET_SIGN_TIMESTAMP_URL})
  endif()
  if(NOLVET_SIGN_TIME)
    execute_process(COMMAND ${NOLVET_OSSLSIGNCODE} sign -h OUTPUT_VARIABLE sign_help ERROR_VARIABLE sign_help)
    if(NOT sign_help MATCHES "-time <unix-time>")
      message(FATAL_ERROR "NOLVET_SIGN_TIME needs an osslsigncode with -time: ${NOLVET_OSSLSIGNCODE}")
    endif()
    list(APPEND nolvet_sign -time ${NOLVET_SIGN_TIME})
  endif()
  message(STATUS "The Windows binaries and installers are signed with ${NOLVET_SIGN_CERT}")
  # makensis runs the line through the shell with the file's path for %1.
  list(JOIN nolvet_sign " " nolvet_sign_line)
  set(nolvet_nsis_sign "${nolvet_sign_line} -in \"%1\" -out \"%1.signed\" && mv -f \"%1.signed\" \"%1\"")
  set(NOLVET_NSIS_SIGNING "!uninstfinalize '${nolvet_nsis_sign}'\n!finalize '${nolvet_nsis_sign}'")
else()
  message(STATUS "The Windows binaries and installers are left unsigned: give NOLVET_SIGN_CERT and NOLVET_SIGN_KEY to sign them")
  set(NOLVET_NSIS_SIGNING "; unsigned: no certificate was given")
endif()


# nolvet_sign_target(TARGET): signs the target's file in place once it is linked; another certificate or
# key links it (and so signs it) anew.
function(nolvet_sign_target target)
  if(nolvet_signing)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${NOLVET_SIGN_CERT} ${NOLVET_SIGN_KEY})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${nolvet_sign} -in $<TARGET_FILE:${target}> -out $<TARGET_FILE:${target}>.signed
      COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.signed $<TARGET_FILE:${target}>
      COMMENT "Signing ${target}" VERBATIM)
  endif()
endfunction()
