#!/usr/bin/env bash
# Builds the adapter and the simulated array, then runs requests against a
# sample scenario in a temporary folder, printing for each the command, the
# exit code and the response.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# VEKSRA_BUILD_DIR names an existing build to use instead of building build/.
if [ -n "${VEKSRA_BUILD_DIR:-}" ]; then
  build=$(cd "$VEKSRA_BUILD_DIR" && pwd)
else
  "$root/scripts/setup"
  "$root/scripts/build" >/dev/null
  build="$root/build"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/veksra-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$root/config/oem.xml" "$work/oem.xml"
cp "$root/sim/scenarios/basic.state" "$work/array.state"
export PATH="$build/sim/bin:$PATH"
export LD_LIBRARY_PATH="$build/sim/lib"
export VEKSIM_STATE="$work/array.state"
export VEKSIM_SITE=primary

# Requests carry the host protocol's namespace; the adapter matches names in
# whatever default namespace a request declares.
namespace="http://www.example.com/srm/sra/v2"
step=0

# run_command NAME [PARAMETERS-XML]: one request, answered in the work folder.
run_command() {
  local name=$1 parameters=${2:-}
  step=$((step + 1))
  local request="$work/request-$step.xml" response="$work/response-$step.xml"
  cat >"$request" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Command xmlns="$namespace">
  <Name>$name</Name>
  <OutputFile>$response</OutputFile>
  $parameters
</Command>
XML
  echo "=== $step. $name ${parameters:+($parameters)}"
  local rc=0
  (cd "$work" && "$build/bin/Veksra" "$request" "$work/trace") >"$work/stdout-$step" 2>&1 || rc=$?
  if [ -s "$work/stdout-$step" ]; then
    echo "--- standard output"
    cat "$work/stdout-$step"
    echo
  fi
  echo "--- exit code: $rc"
  echo "--- response"
  if [ -f "$response" ]; then cat "$response"; else echo "(no response file)"; fi
  echo
}

# Adapter information.
run_command queryInfo
run_command queryCapabilities
run_command queryConnectionParameters
run_command queryErrorDefinitions
run_command queryStrings "<QueryStringsParameters><Locale>en</Locale></QueryStringsParameters>"

echo "=== tool runs and library calls of the session"
sed 's/\t/ /g' "$work/array.state.journal"

# Discovery: the arrays with their partners, then the replicated devices of
# Array01 with its partner Array02. The sample arrays get LD sets and host
# ports, and discovery runs as a storage server that manages both arrays.
cat >>"$work/array.state" <<'STATE'
ldset array=Array01 platform=LX name=hosts01 type=fc path=1000-0000-0000-0001 path=1000-0000-0000-0002 lun=0000:0000 lun=0001:0002 lun=0002:0003
ldset array=Array01 platform=WN name=iscsi01 type=iscsi target=iqn.2001-03.jp.vek:array01.iscsi01 path=iqn.1998-01.com.host:node1 lun=000a:0004
director array=Array01 no=00 type="Host Director" state=ready
port array=Array01 director=00 no=00 type=host wwpn=2100000000000001
port array=Array01 director=00 no=01 type=replication wwpn=2100000000000002
STATE
array01=02000000000000000000004C3A1B2C3D4E5F60000000000000000001
array02=02000000000000000000004C3A1B2C3D4E5F60000000000000000002

# show_devices RESPONSE: the devices of a discoverDevices response, one a line.
show_devices() {
  awk '
    /<InitiatorGroup id=/ { match($0, /id="[^"]*"/); g = substr($0, RSTART + 4, RLENGTH - 5); print "  initiator group " g }
    /<Initiator id=/      { match($0, /id="[^"]*"/); print "    initiator " substr($0, RSTART + 4, RLENGTH - 5) }
    /<StoragePort /       { match($0, /id="[^"]*"/); print "  storage port " substr($0, RSTART + 4, RLENGTH - 5) }
    /<SourceDevice id=/   { match($0, /id="[^"]*"/); dev = substr($0, RSTART + 4, RLENGTH - 5); src = 1 }
    /<\/SourceDevice>/    { src = 0 }
    /<TargetDevice key=/  { match($0, /key="[^"]*"/); key = substr($0, RSTART + 5, RLENGTH - 6)
                            if (src) print "  source " dev " replicates to " key
                            else { dev = key; print "  target " key ($0 ~ /state="read-write"/ ? " (read-write)" : "") } }
    /<Snapshot id=/       { print "    under test" }
    /<Time>/              { gsub(/.*<Time>|<\/Time>.*/, ""); print "    recovery point " $0 }
    /<Lun /               { match($0, /initiatorGroupId="[^"]*"/); g = substr($0, RSTART + 18, RLENGTH - 19)
                            l = $0; gsub(/.*">|<\/Lun>.*/, "", l); print "    LUN " l " in " g }
  ' "$1"
}

VEKSIM_SITE="" run_command discoverArrays
VEKSIM_SITE="" run_command discoverDevices \
  "<DiscoverDevicesParameters><ArrayId>$array01</ArrayId><PeerArrayId>$array02</PeerArrayId></DiscoverDevicesParameters>"
echo "=== devices found on Array01 (partner Array02)"
show_devices "$work/response-$step.xml"
