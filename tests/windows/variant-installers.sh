#!/usr/bin/env bash
# variant-installers.sh BUILD: the installers of a Windows build made again for the upgrade tests: both
# under a higher version, and the MSI rebuilt under the same one, which gives it a product code of its own.
set -euo pipefail
build_dir=$1
makensis -V1 -WX -DVERSION=1.0.1.0 -DOUTFILE="$build_dir/nolvet-1.0.1.0-win64.exe" "$build_dir/nolvet.nsi"
(cd "$build_dir/msi" && wixl -a x64 -D Version=1.0.1.0 -o "$build_dir/nolvet-1.0.1.0-x64.msi" nolvet.wxs)
(cd "$build_dir/msi" && wixl -a x64 -D Version=1.0.0.0 -o "$build_dir/nolvet-1.0.0.0-x64-rebuilt.msi" nolvet.wxs)
