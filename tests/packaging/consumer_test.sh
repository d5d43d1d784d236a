#!/usr/bin/env bash
# The library as another program sees it: `cmake --install` of BUILD_DIR into
# a fresh prefix; every installed header compiles alone with only the
# prefix's include/ on the path and includes nothing but the library's own
# headers and the standard library's; the consumer in consumer/ builds with
# find_package(morvane CONFIG) and with `pkg-config --static`, and both
# print for a sample executable the line `morvane -n -j` prints.
#   consumer_test.sh BUILD_DIR SAMPLE_PE_TOOL
set -euo pipefail
build=$(cd "$1" && pwd)
sample_tool=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "consumer_test: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
headers=("$prefix"/include/morvane/*.h)
((${#headers[@]} >= 6)) || fail "headers missing: ${headers[*]}"
for header in "${headers[@]}"; do
  name=$(basename "$header")
  echo "#include <morvane/$name>" | c++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -I"$prefix/include" -x c++ - || fail "$name does not compile alone"
  # Only <morvane/...> (or "morvane/...") and standard headers, which have
  # no ending and no folder.
  bad=$(grep -E '^\s*#\s*include' "$header" | grep -vE '#\s*include\s*[<"]morvane/[a-z_]+\.h[>"]' |
    grep -vE '#\s*include\s*<[a-z_]+>' || true)
  [[ -z $bad ]] || fail "$name includes a non-public header: $bad"
done

"$sample_tool" "$work/sample.exe"
expected=$("$prefix/bin/morvane" -n -j "$work/sample.exe")

cmake -S "$here/consumer" -B "$work/by-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
got=$("$work/by-cmake/consumer" "$work/sample.exe") || fail "the consumer built with find_package failed"
[[ $got == "$expected" ]] || fail "find_package build: JSON differs:"$'\n'"$got"$'\n'"$expected"

pc=$(find "$prefix" -name morvane.pc)
[[ -n $pc ]] || fail "morvane.pc is not installed"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs --static morvane)
c++ -std=c++20 "$here/consumer/consumer.cc" -o "$work/by-pkg-config" $flags || fail "pkg-config build failed: $flags"
got=$("$work/by-pkg-config" "$work/sample.exe") || fail "the consumer built with pkg-config failed"
[[ $got == "$expected" ]] || fail "pkg-config build: JSON differs"
echo "consumer_test: headers alone, find_package and pkg-config builds agree with morvane -n -j"
