#!/bin/sh
# Builds pm_snapshot_writer against an earlier engine, for
# `machine_sweep --previous OUT`: its engine headers and its release build
# (library, build objects and probe case model) from EARLIER, the writer and
# the sweep's headers from this tree.
#
#   bench/tools/build_earlier_writer.sh EARLIER_TREE [OUT_DIR]
#   (EARLIER_TREE/build/release built with korva_probe; OUT_DIR defaults to
#   EARLIER_TREE's folder name under /tmp)
set -eu
earlier=$(cd "$1" && pwd)
out=${2:-/tmp/earlier_writer_$(basename "$earlier")}
here=$(cd "$(dirname "$0")/../.." && pwd)
rel="$earlier/build/release"
mkdir -p "$out"
${CXX:-c++} -O3 -DNDEBUG -Wall -Wextra -std=c++20 -I"$earlier/engine" -I"$here/tests" \
  "$here/bench/tools/pm_snapshot_writer.cpp" \
  "$rel/tests/CMakeFiles/korva_probe.dir/support/probe_model.cpp.o" \
  "$rel"/engine/CMakeFiles/korva_build2018.dir/build2018/*.o \
  "$rel/engine/libkorva_engine.a" -o "$out/pm_snapshot_writer"
echo "$out/pm_snapshot_writer"
