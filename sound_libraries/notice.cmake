# Writes OUTPUT, the notice that every package carrying the sound libraries
# ships: what each library is and its licence, where the programs have it,
# where its source is, how to run the programs with a changed one, then
# every licence text of each package and the project's own patches in full.
#   cmake -DPREFIX=... -DPATCHES=... -DDLLS=... -DOUTPUT=... -P notice.cmake
# PREFIX is the libraries' folder (licences/, sources.txt, as
# build_libraries.cmake leaves them); DLLS the names of the DLLs that
# Windows programs load them from, none for WASI.
cmake_minimum_required(VERSION 3.25)

# Each package: what of it is linked, and its licence as its sources and
# Debian's copyright file give it.
set(what_libsndfile "libsndfile, which reads and writes the sound files")
set(licence_libsndfile "GNU Lesser General Public License 2.1 or later")
set(what_libsoxr "libsoxr, the SoX resampler, which resamples them")
set(licence_libsoxr "GNU Lesser General Public License 2.1 or later")
set(what_mpg123 "libmpg123 of mpg123, libsndfile's MP3 decoder")
set(licence_mpg123 "GNU Lesser General Public License 2.1")
set(what_lame "libmp3lame of LAME, libsndfile's MP3 encoder")
set(licence_lame "GNU Library General Public License 2 or later")
set(what_libogg "libogg, the Ogg container")
set(licence_libogg "BSD 3-clause (Xiph.Org)")
set(what_libvorbis "libvorbis and libvorbisenc, the Vorbis codec")
set(licence_libvorbis "BSD 3-clause (Xiph.Org)")
set(what_flac "libFLAC of FLAC, the FLAC codec")
set(licence_flac "BSD 3-clause (Xiph.Org), COPYING.Xiph")
set(what_opus "libopus, the Opus codec")
set(licence_opus "BSD 3-clause")
# The name of the DLL of each package that has one; the others are inside
# libsndfile's.
set(dll_libsndfile libsndfile)
set(dll_libsoxr libsoxr)
set(dll_mpg123 libmpg123)
set(dll_lame libmp3lame)

file(STRINGS ${PREFIX}/sources.txt sources)
set(rule "================================================================================")
set(table "")
set(texts "")
set(fetch "")
set(given "")
foreach(source ${sources})
  if(source MATCHES "^([^=:]+)=(.+)$")
    set(name ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_2})
    set(origin "Debian 12's source package ${name} ${version}")
    string(APPEND fetch "    apt-get source ${name}=${version}\n")
    file(GLOB dsc ${PREFIX}/licences/${name}/*.dsc)
    file(STRINGS ${dsc} dsc_lines)
    set(in_checksums OFF)
    foreach(line ${dsc_lines})
      if(line MATCHES "^Checksums-Sha256:")
        set(in_checksums ON)
      elseif(in_checksums AND line MATCHES "^ ([0-9a-f]+) [0-9]+ (.+)$")
        string(APPEND fetch "      ${CMAKE_MATCH_2}  sha256 ${CMAKE_MATCH_1}\n")
      else()
        set(in_checksums OFF)
      endif()
    endforeach()
  elseif(source MATCHES "^([^:]+):(.+)$")
    set(name ${CMAKE_MATCH_1})
    set(origin "the source in ${CMAKE_MATCH_2}, given to this build in place of Debian's")
    string(APPEND given "    ${name}: ${CMAKE_MATCH_2}\n")
  endif()
  if(NOT DEFINED licence_${name})
    message(FATAL_ERROR "notice.cmake has no licence for the package ${name}")
  endif()
  string(APPEND table "  ${what_${name}}\n    licence: ${licence_${name}}\n    source: ${origin}\n")
  set(stem libsndfile)
  if(DEFINED dll_${name})
    set(stem ${dll_${name}})
  endif()
  foreach(dll ${DLLS})
    if(dll MATCHES "^${stem}(-[0-9]+)?\\.dll$")
      string(APPEND table "    in: ${dll}\n")
    endif()
  endforeach()

  string(APPEND texts "\n${rule}\n${name}: the licence texts of its source\n${rule}\n")
  file(GLOB licence_files ${PREFIX}/licences/${name}/*)
  list(FILTER licence_files EXCLUDE REGEX "\\.dsc$")
  foreach(file ${licence_files})
    cmake_path(GET file FILENAME file_name)
    if(file_name STREQUAL "copyright")
      set(file_name debian/copyright)
    endif()
    file(READ ${file} text)
    string(APPEND texts "\n---- ${name}: ${file_name} ----\n\n${text}")
  endforeach()
endforeach()

file(GLOB series_files ${PATCHES}/*/series)
set(patches "")
set(patch_names "")
foreach(series ${series_files})
  cmake_path(GET series PARENT_PATH folder)
  cmake_path(GET folder FILENAME name)
  file(STRINGS ${series} patch_files REGEX "^[^#]")
  foreach(patch ${patch_files})
    file(READ ${folder}/${patch} text)
    string(APPEND patches "\n---- ${name}: ${patch} ----\n\n${text}")
    string(APPEND patch_names "    ${name}: ${patch}\n")
  endforeach()
endforeach()

if(DLLS)
  list(JOIN DLLS "\n    " dll_list)
  set(where "The Windows programs dmenc.exe and dmdec.exe load the libraries under the
GNU LGPL from DLLs beside them when they start:
    ${dll_list}
The others are inside libsndfile-1.dll. A build of the same library, with
the same calls, put in place of its DLL is what the programs then run.
")
else()
  set(where "In the WebAssembly modules (wasm/dmenc.wasm, wasm/dmdec.wasm,
wasm/dmrecording.wasm and the page, web/index.html, which carries
dmrecording.wasm inside) every library is linked in. To run them with a
changed library, build them again from the project's source with it: its
docs/building.md, \"Building with a changed sound library\", gives the steps
and the option that builds a library from one's own unpacked source,
DM_SOUND_LIBRARY_SOURCES.
")
endif()

set(given_note "")
if(given)
  set(given_note "
Built from a source of its own in place of Debian's:
${given}")
endif()

file(WRITE ${OUTPUT} "The sound libraries of dmenc and dmdec

dmenc and dmdec read and write sound files through libsndfile, which in
turn reads and writes Ogg, Vorbis, FLAC, Opus and MP3 through the codec
libraries below, and resample through libsoxr. These libraries are not the
project's own: each is under its own licence, not the project's MIT
licence, and each licence's full text is below.

${table}
${where}
Each library was built from Debian 12's source package, with Debian's
patches applied, and then the project's own patches, which are in full at
the end. The source packages, as Debian's archive and snapshot.debian.org
keep them:
${fetch}${given_note}
The project's own patches, each package's in the order applied:
${patch_names}${texts}
${rule}
The project's own patches
${rule}
${patches}")
