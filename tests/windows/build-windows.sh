#!/usr/bin/env bash
# build-windows.sh SOURCE BUILD [CMAKE ARGS...]: the Windows build of the tree that the tests run under
# Wine, signed, with both installers; the same installers under a higher version and the MSI rebuilt under
# the same one (for the upgrade tests);
# nolvet.exe beside stand-in libraries, one folder for each cause of a failed start or run error
# (BUILD/<cause>/); and the tests' own Windows programs.
set -euo pipefail
source_dir=$1 build_dir=$2
shift 2
# Everything shipped is signed with a throwaway certificate made here, once, which the tests verify against:
# in NOLVET_TEST_SIGNING when that names a folder (a second build that is to give the same bytes shares
# it), else in BUILD/signing. The signing time is the certificate's own start, the same for every build.
signing=${NOLVET_TEST_SIGNING:-$build_dir/signing}
mkdir -p "$signing"
if [ ! -s "$signing/certificate.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=nolvet test signing" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$signing/key.pem" -out "$signing/certificate.pem" 2>/dev/null
fi
signed_since=$(date -d "$(openssl x509 -in "$signing/certificate.pem" -noout -startdate | cut -d= -f2)" +%s)
# --fresh: the toolchain file's flags reach only a new cache; a folder made by an older tree is configured anew.
cmake --fresh -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DNOLVET_SIGN_CERT="$signing/certificate.pem" -DNOLVET_SIGN_KEY="$signing/key.pem" \
  -DNOLVET_SIGN_TIME="$signed_since" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)"
"$source_dir/tests/windows/variant-installers.sh" "$build_dir"
for variant in without-date: without-version:-DNOLVET_WITHOUT_LIBVERSION old:-DNOLVET_LIB_VERSION=118 \
               no-console:-DNOLVET_CONSOLE_RESULT=-1 long-date:-DNOLVET_DATE_LENGTH=400; do
  folder="$build_dir/${variant%%:*}"
  mkdir -p "$folder"
  cp "$build_dir/nolvet.exe" "$folder/"
  # shellcheck disable=SC2046 # the variant's one definition, or none
  x86_64-w64-mingw32-gcc -shared -O2 -static -o "$folder/telquar8.dll" $(echo "${variant#*:}") \
    "$source_dir/tests/windows/StandInLibrary.c" -loleaut32
done
"$source_dir/tests/windows/log-refusing-copy.sh" "$build_dir"
"$source_dir/tests/windows/unbuffered-copy.sh" "$build_dir"
# The tests' own Windows programs: Event Viewer's rendering and the registry, a CGI host, and an
# administrator's tools around the installers.
for helper in EventViewer:event-viewer CgiHost:cgi-host InstallHelper:install-helper; do
  x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -s -o "$build_dir/${helper#*:}.exe" \
    "$source_dir/tests/windows/${helper%%:*}.c"
done
