#!/bin/sh
# The committed ship packs, models and skyboxes are exactly what hv_packtool writes from the committed mesh definitions:
# a change to the tool or to a definition that was not followed by a run of the tool fails here.
set -eu
tool=$1
root=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$tool" --data "$root/data" --output "$out/models" --skybox "$out/skybox" > /dev/null
for ship in fighter bomber; do
  cmp "$out/models/$ship/$ship.hvpack" "$root/data/models/$ship/$ship.hvpack"
done
cmp "$out/models/capital/carrier.hvpack" "$root/data/models/capital/carrier.hvpack"
for cabin in cockpit canopy; do
  cmp "$out/models/$cabin.hvpack" "$root/data/models/$cabin.hvpack"
done
for scenery in asteroids derelicts habitat_buildings pylon_tower station; do
  cmp "$out/models/scenery/$scenery.hvpack" "$root/data/models/scenery/$scenery.hvpack"
done
for sky in nebula starfield; do
  cmp "$out/skybox/$sky/sky.hvsky" "$root/data/skybox/$sky/sky.hvsky"
done
for model in ordnance_concussion ordnance_dart ordnance_torpedo ordnance_bomb; do
  "$tool" --same-glb "$out/models/ordnance/$model.glb" "$root/data/models/ordnance/$model.glb"
done
echo "data/models packs, models and data/skybox match hv_packtool"
