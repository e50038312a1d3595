# Builds libsndfile, the codec libraries that Debian's libsndfile is built
# with, and libsoxr for one target from Debian 12's source packages,
# installed into PREFIX:
#   cmake -DPREFIX=... -DDOWNLOADS=... -DWORK=... -DTOOLCHAIN_FILE=...
#         -DHOST=... -DPATCHES=... -DGENERATOR=... -DMAKE_PROGRAM=...
#         -DC_COMPILER=... -DC_COMPILER_TARGET=... -DAR=... -DRANLIB=...
#         [-DSOURCES=NAME=FOLDER;...] -P build_libraries.cmake
# Each package is fetched with apt-get source, which checks it against the
# archive's signed lists and unpacks it with Debian's patches applied; the
# project's own patches of a package, PATCHES/<package>/series, follow as
# quilt applies a series. A package named in SOURCES is built instead from
# that unpacked folder as it is, patched or changed as its user chose. Each
# package's licence texts (its COPYING, LICENSE and LICENCE files and
# debian/copyright) go to PREFIX/licences/<package>/, with the .dsc that
# names its source files where it came from Debian, and PREFIX/sources.txt
# says where each came from: NAME=VERSION, or NAME:FOLDER.
# Each library is configured with the options of its
# package's debian/rules, by its own CMake build where it has one (Debian
# runs the same choices through its configure script), less what is said
# beside it.
cmake_minimum_required(VERSION 3.25)

# The packages, in the order they build, each as NAME=VERSION.
set(packages
  libogg=1.3.5-3
  libvorbis=1.3.7-1
  flac=1.4.2+ds-2
  opus=1.3.1-3
  mpg123=1.31.2-1+deb12u1
  lame=3.100-6
  libsndfile=1.2.0-1+deb12u1
  libsoxr=0.1.3-4)
if(LIST_PACKAGES)
  message("${packages}")
  return()
endif()
# The LGPL ones, which a user may replace: Windows programs load them as
# DLLs, which carry the others inside libsndfile's. WASI has no shared
# libraries: there every library is static, and the program is relinked.
set(dll_packages "")
if(HOST MATCHES "mingw")
  set(dll_packages mpg123 lame libsndfile libsoxr)
endif()
if(LIST_DLL_PACKAGES)
  message("${dll_packages}")
  return()
endif()

set(fix_sources "as root, once: sound_libraries/add_debian_sources.sh (it adds the Debian archive's source entries beside apt's own and updates apt's lists); after it apt-get source works as any user")
find_program(apt_get apt-get)
find_program(dpkg_source dpkg-source)
if(NOT apt_get OR NOT dpkg_source)
  message(FATAL_ERROR "Debian's sound libraries are built from Debian's source packages, which need apt-get and "
                      "dpkg-source: apt-get install dpkg-dev")
endif()

file(MAKE_DIRECTORY ${DOWNLOADS})
file(REMOVE_RECURSE ${WORK} ${PREFIX})
file(MAKE_DIRECTORY ${WORK} ${PREFIX})

# The target's toolchain, which also finds what the libraries before have
# installed.
set(toolchain ${WORK}/toolchain.cmake)
file(WRITE ${toolchain} "include(${TOOLCHAIN_FILE})\nlist(APPEND CMAKE_FIND_ROOT_PATH ${PREFIX})\n")

# pkg-config answers with what was built here, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Runs a step of a package's build, its output into the package's log,
# which a failure shows the end of.
function(run package)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(APPEND ${WORK}/${package}.log "${out}")
  if(NOT status EQUAL 0)
    string(LENGTH "${out}" length)
    if(length GREATER 4000)
      math(EXPR from "${length} - 4000")
      string(SUBSTRING "${out}" ${from} -1 out)
    endif()
    message(FATAL_ERROR "Building ${package} for ${HOST} failed in: ${ARGN}\n${out}\n"
                        "(all of it in ${WORK}/${package}.log)")
  endif()
endfunction()

# What a package of ${WORK} says of its licences, copied for those who ship
# its library.
function(collect_licences name)
  file(GLOB texts LIST_DIRECTORIES false ${WORK}/${name}/COPYING* ${WORK}/${name}/LICENSE* ${WORK}/${name}/LICENCE*
    ${WORK}/${name}/debian/copyright)
  if(NOT texts)
    message(FATAL_ERROR "${name}'s source in ${WORK}/${name} has no COPYING, LICENSE, LICENCE or debian/copyright")
  endif()
  file(COPY ${texts} DESTINATION ${PREFIX}/licences/${name})
endfunction()

# The source package NAME=VERSION unpacked into ${WORK}/NAME, Debian's
# patches and then the project's applied; downloaded once into DOWNLOADS.
# Or the folder that SOURCES gives for NAME, copied as it is.
function(unpack entry)
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 version)
  set(given "")
  foreach(source ${SOURCES})
    if(source MATCHES "^${name}=(.+)$")
      set(given ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(given)
    if(NOT IS_DIRECTORY ${given})
      message(FATAL_ERROR "The source of ${name} given in DM_SOUND_LIBRARY_SOURCES, ${given}, is not a folder")
    endif()
    file(COPY ${given}/ DESTINATION ${WORK}/${name})
    collect_licences(${name})
    file(APPEND ${PREFIX}/sources.txt "${name}:${given}\n")
    return()
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" file_version ${version})
  set(dsc ${DOWNLOADS}/${name}_${file_version}.dsc)
  if(NOT EXISTS ${dsc})
    execute_process(COMMAND ${apt_get} source --print-uris ${entry} RESULT_VARIABLE status
      OUTPUT_QUIET ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
      string(STRIP "${out}" out)
      message(FATAL_ERROR "apt has no source package ${name} ${version} (${out}). Give it Debian's source entries, "
                          "${fix_sources}")
    endif()
    execute_process(COMMAND ${apt_get} source --download-only -q ${entry} WORKING_DIRECTORY ${DOWNLOADS}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0 OR NOT EXISTS ${dsc})
      message(FATAL_ERROR "apt-get source ${entry} failed:\n${out}")
    endif()
  endif()
  run(${name} ${dpkg_source} --no-check -x ${dsc} ${WORK}/${name})
  set(series ${PATCHES}/${name}/series)
  if(EXISTS ${series})
    file(STRINGS ${series} patches REGEX "^[^#]")
    foreach(patch ${patches})
      run(${name} patch -d ${WORK}/${name} -p1 --forward --batch -i ${PATCHES}/${name}/${patch})
    endforeach()
  endif()
  collect_licences(${name})
  file(COPY ${dsc} DESTINATION ${PREFIX}/licences/${name})
  file(APPEND ${PREFIX}/sources.txt "${entry}\n")
endfunction()

# What every library is compiled with: -O2 as Debian's, where Debian adds
# its hardening flags, which are each package's own choice here. On
# Windows, libFLAC's header declares its calls imported from a DLL unless
# told that it is static. These flags stand in for the toolchain file's, so
# that on WASI there are none of the 128-bit vector instructions that the
# project's own code has: with them clang 14 builds a libvorbis whose
# decoded samples are off by up to a fifth of full scale.
# libmpg123's DLL has its calls with 64-bit file offsets only, which
# libsndfile calls with these. A DLL carries the parts of the compiler's run
# time that it calls (libgcc, threads, OpenMP, the stack protector's libssp)
# inside, as the programs do: Windows brings none of them. It exports none
# of the static libraries' names, which would clash with the programs' own
# copies of them (libsoxr, whose calls are not marked as exported, would
# otherwise export every name it holds).
set(c_flags "")
set(dll_link_flags "")
if(HOST MATCHES "mingw")
  set(c_flags "-DFLAC__NO_DLL -D_FILE_OFFSET_BITS=64")
  set(dll_link_flags "-static -fstack-protector-strong -Wl,--exclude-libs,ALL")
endif()

# Configures, builds and installs a package by its CMake build, from its
# folder SOURCE under the unpacked package: for the target, or NATIVE, for
# the build machine into PREFIX/native, static there.
function(build_with_cmake name source)
  cmake_parse_arguments(PARSE_ARGV 2 "" NATIVE "" "")
  set(build ${WORK}/${name}-build)
  set(shared OFF)
  if(name IN_LIST dll_packages)
    set(shared ON)
  endif()
  set(target_options -DCMAKE_TOOLCHAIN_FILE=${toolchain} "-DCMAKE_C_FLAGS=${c_flags}" -DCMAKE_PREFIX_PATH=${PREFIX}
                     -DCMAKE_INSTALL_PREFIX=${PREFIX} -DBUILD_SHARED_LIBS=${shared}
                     "-DCMAKE_SHARED_LINKER_FLAGS=${dll_link_flags}")
  if(_NATIVE)
    set(build ${WORK}/${name}-native-build)
    set(target_options -DCMAKE_INSTALL_PREFIX=${PREFIX}/native -DBUILD_SHARED_LIBS=OFF)
  endif()
  run(${name} ${CMAKE_COMMAND} -S ${WORK}/${name}/${source} -B ${build} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} ${target_options} -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_TESTING=OFF ${_UNPARSED_ARGUMENTS})
  run(${name} ${CMAKE_COMMAND} --build ${build})
  # A DLL is installed stripped, as it ships.
  set(strip "")
  if(shared)
    set(strip --strip)
  endif()
  run(${name} ${CMAKE_COMMAND} --install ${build} ${strip})
endfunction()

# Configures, builds and installs a package by its configure script, the
# makefiles of FOLDERS (all of them where none are named). Its
# config.sub and config.guess may predate the target (WASI): Debian's own
# (autotools-dev) replace them, as Debian's build does.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
function(build_with_configure name)
  cmake_parse_arguments(PARSE_ARGV 1 "" "" "" "FOLDERS;OPTIONS")
  set(folders ${_FOLDERS})
  foreach(script config.sub config.guess)
    if(NOT EXISTS /usr/share/misc/${script})
      message(FATAL_ERROR "${name}'s configure for ${HOST} needs a current ${script}: apt-get install autotools-dev")
    endif()
    file(COPY_FILE /usr/share/misc/${script} ${WORK}/${name}/${script})
  endforeach()
  set(compiler ${C_COMPILER})
  if(C_COMPILER_TARGET)
    string(APPEND compiler " --target=${C_COMPILER_TARGET}")
  endif()
  set(kind --disable-shared --enable-static)
  set(install install)
  if(name IN_LIST dll_packages)
    set(install install-strip)
    # libtool takes -static as its own, for a static library alone; libgcc
    # is all of the run time that lame's DLL calls.
    string(APPEND compiler " -static-libgcc")
    set(kind --enable-shared --disable-static)
  endif()
  file(MAKE_DIRECTORY ${WORK}/${name}-build)
  run(${name} ${CMAKE_COMMAND} -E chdir ${WORK}/${name}-build
    ${CMAKE_COMMAND} -E env "CC=${compiler}" "CFLAGS=-O2 ${c_flags}" "AR=${AR}" "RANLIB=${RANLIB}"
    sh ${WORK}/${name}/configure --host=${HOST} --prefix=${PREFIX} --libdir=${PREFIX}/lib ${kind} ${_OPTIONS})
  if(NOT folders)
    set(folders .)
  endif()
  foreach(folder ${folders})
    run(${name} make -C ${WORK}/${name}-build/${folder} -j${cores})
    run(${name} make -C ${WORK}/${name}-build/${folder} ${install})
  endforeach()
endfunction()

string(TIMESTAMP started %s)
foreach(entry ${packages})
  string(REGEX REPLACE "=.*" "" name ${entry})
  message(STATUS "Building ${entry} for ${HOST}")
  unpack(${entry})
  # The packages' programs, examples and documents are not wanted.
  if(name STREQUAL "libogg")
    build_with_cmake(${name} . -DINSTALL_DOCS=OFF)
  elseif(name STREQUAL "libvorbis")
    build_with_cmake(${name} .)
  elseif(name STREQUAL "flac")
    # Debian's --enable-sse is the default on x86-64. WASI has no stack
    # protector's guard and no fortified C library; the C++ library is not
    # what libsndfile uses.
    set(protection ON)
    if(HOST MATCHES "wasi")
      set(protection OFF)
    endif()
    build_with_cmake(${name} . -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF
      -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=${protection} -DWITH_FORTIFY_SOURCE=${protection})
  elseif(name STREQUAL "opus")
    # Its release's CMake build lacks files of its own: its configure
    # script, as Debian builds it.
    build_with_configure(${name} OPTIONS --enable-custom-modes --disable-doc --disable-extra-programs)
  elseif(name STREQUAL "mpg123")
    # Only libmpg123, which libsndfile decodes with: the output library and
    # its program are players'. Its build picks the processor's own decoders
    # (x86-64 assembly for Windows), as Debian's configure does; WASI gets
    # the portable one, and no network (WASI has no sockets).
    build_with_cmake(${name} ports/cmake -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF -DNETWORK=OFF)
  elseif(name STREQUAL "lame")
    # lame has only its configure script. Only the library is wanted: not
    # its programs, nor so libsndfile for them; nasm is for 32-bit x86 only.
    # Its own MP3 decoder needs signals, which WASI lacks, and libsndfile
    # decodes with libmpg123.
    set(folders mpglib libmp3lame include)
    set(decoder "")
    if(HOST MATCHES "wasi")
      set(folders libmp3lame include)
      set(decoder --disable-decoder)
    endif()
    build_with_configure(${name} FOLDERS ${folders} OPTIONS --disable-rpath --disable-frontend --disable-gtktest ${decoder})
  elseif(name STREQUAL "libsndfile")
    # The codecs are the ones built here. Debian's other build dependencies
    # serve what is not built: sqlite its tests, ALSA its player, speex its
    # experimental code, which Debian leaves off too. Its build leaves out a
    # codec whose library it does not find: it must find all.
    # Its DLL by the name of libsndfile's own Windows builds, libsndfile-1.dll.
    build_with_cmake(${name} . -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF
      -DENABLE_COMPATIBLE_LIBSNDFILE_NAME=ON -DINSTALL_MANPAGES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON -DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON -DCMAKE_DISABLE_FIND_PACKAGE_Sndio=ON)
    file(STRINGS ${PREFIX}/lib/cmake/SndFile/SndFileConfig.cmake codecs REGEX "SndFile_WITH_(EXTERNAL_LIBS|MPEG) ")
    if(NOT codecs MATCHES "EXTERNAL_LIBS 1" OR NOT codecs MATCHES "MPEG 1")
      message(FATAL_ERROR "libsndfile for ${HOST} was built without some of its codecs (${codecs}): "
                          "${WORK}/${name}.log says which it did not find")
    endif()
  elseif(name STREQUAL "libsoxr")
    # WASI has no threads, so no OpenMP. Its libsamplerate-like library,
    # which Debian ships apart (libsoxr-lsr0), is not what dmenc calls.
    set(threads ON)
    if(HOST MATCHES "wasi")
      set(threads OFF)
    endif()
    build_with_cmake(${name} . -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=${threads} -DWITH_LSR_BINDINGS=OFF)
    # The same, patched, for the build machine: the check that the project's
    # patches leave its samples Debian's compares it with Debian's own.
    build_with_cmake(${name} . NATIVE -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF)
  endif()
endforeach()
string(TIMESTAMP finished %s)
math(EXPR took "${finished} - ${started}")
message(STATUS "Debian's sound libraries for ${HOST} took ${took} s")
file(REMOVE_RECURSE ${WORK})
