# Writes the game-file manifest the client is built with: for every pack the build ships, its class,
# file name, SHA-256 and exact size, so that a download is checked against the very bytes we made.
#
# Run as a script: cmake -DOUT=<packs.json> -DPACKS=class1|file1;class2|file2 -P pack_manifest.cmake
# A skybox is listed as "<sky folder>_sky.hvsky".
set(body "{\n  \"_note\": \"Generated at build time from the packs under data/; do not edit.\",\n  \"files\": [")
set(sep "\n")
foreach(pack ${PACKS})
  string(REPLACE "|" ";" parts "${pack}")
  list(GET parts 0 class)
  list(GET parts 1 path)
  get_filename_component(name "${path}" NAME)
  if(class STREQUAL "skybox")
    get_filename_component(folder "${path}" DIRECTORY)
    get_filename_component(sky "${folder}" NAME)
    set(name "${sky}_sky.hvsky")
  endif()
  file(SHA256 "${path}" digest)
  file(SIZE "${path}" size)
  string(APPEND body "${sep}    {\"name\": \"${name}\", \"class\": \"${class}\", \"sha256\": \"${digest}\", \"bytes\": ${size}}")
  set(sep ",\n")
endforeach()
string(APPEND body "\n  ]\n}\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
