# A build whose pkg-config answers with sound libraries that do not build
# for the target, as the build machine's do for a cross or -m32 build: the
# project configures without dmenc and dmdec, saying why and what to
# install, and stops with that where DM_BUILD_SOUND_FILES is ON. The
# libraries here are files that no linker takes.
set(found ${WORK_DIR}/found)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(library sndfile soxr)
  file(WRITE ${found}/${library}.pc "libdir=\${pcfiledir}\nName: ${library}\nDescription: not the target's\n"
             "Version: 1.0\nLibs: -L\${libdir} -l${library}\n")
  file(WRITE ${found}/lib${library}.so "not a library of this target\n")
endforeach()

function(configure name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${found} PKG_CONFIG_PATH=
                          ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${name} "-G${GENERATOR}"
                          -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER}
                          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DDM_BUILD_TESTS=OFF ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps its messages: one line to search.
  string(REGEX REPLACE "[ \n]+" " " said "${err}")
  set(status ${status} PARENT_SCOPE)
  set(said "${said}" PARENT_SCOPE)
endfunction()

function(expect_said text)
  string(FIND "${said}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure did not say '${text}':\n${said}")
  endif()
endfunction()

configure(auto)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed where it should leave dmenc and dmdec out:\n${said}")
endif()
expect_said("dmenc and dmdec are left out: the libsndfile and libsoxr that pkg-config found, in ${found}, do not build a program for this target")
expect_said("apt-get install libsndfile1-dev")
if(EXISTS ${WORK_DIR}/auto/sound_files)
  message(FATAL_ERROR "dmenc and dmdec were configured with libraries that do not build")
endif()

configure(required -DDM_BUILD_SOUND_FILES=ON)
if(status EQUAL 0)
  message(FATAL_ERROR "configure went on with DM_BUILD_SOUND_FILES=ON and libraries that do not build")
endif()
expect_said("the libsndfile and libsoxr that pkg-config found, in ${found}, do not build a program for this target")
expect_said("dmenc and dmdec cannot be built: the libsndfile")
expect_said("Or leave them out with -DDM_BUILD_SOUND_FILES=OFF")
file(REMOVE_RECURSE ${WORK_DIR})
