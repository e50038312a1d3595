# The library's suites, which need no file and no process: they run on every
# system, WASI under Node included.
add_executable(converter_test library/converter_test.cpp)
target_link_libraries(converter_test PRIVATE dm_codec_internals dm_test_buffers dm_tested_system GTest::gtest_main)
# The vector paths the build made for each converter, which its table must hold
# where the system reports that the processor runs them.
foreach(converter encoder decoder best_encoder recording)
  get_target_property(sets dm_${converter} DM_VECTOR_SETS)
  if(NOT sets)
    set(sets "")
  endif()
  list(JOIN sets , sets)
  string(TOUPPER ${converter} upper)
  target_compile_definitions(converter_test PRIVATE ${upper}_SETS="${sets}")
endforeach()
gtest_discover_tests(converter_test DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES TIMEOUT 120)
# 32-bit ARM takes its NEON paths only where the kernel reports NEON: the
# converters once more under qemu as a Cortex-R5F, an ARMv7 with a hardware
# floating-point unit and no NEON, where the portable paths must be chosen.
# Each path against the plain loops at every length is left to the run
# above, which checks the portable ones too.
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator_program)
if(DM_NEON_PATHS AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND emulator_program MATCHES "qemu-arm$")
  set(emulator_arguments ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(POP_FRONT emulator_arguments)
  add_test(NAME ConvertersOnArmWithoutNeon
    COMMAND ${emulator_program} -cpu cortex-r5f ${emulator_arguments} $<TARGET_FILE:converter_test>
            --gtest_filter=-Converters.EveryPathAgreesWithThePlainLoopsAtEveryLengthAndAlignment)
  set_tests_properties(ConvertersOnArmWithoutNeon PROPERTIES TIMEOUT 300)
endif()

# The least-squares encoder's paths against the plain dynamic program and
# against every code sequence of short inputs.
add_executable(best_encoder_test library/best_encoder_test.cpp)
target_link_libraries(best_encoder_test PRIVATE dm_codec_internals dm_test_buffers GTest::gtest_main)
gtest_discover_tests(best_encoder_test DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES TIMEOUT 120)

# Recordings: the encoder against their targets on every path, against the
# plain dynamic program and every code sequence, the levels, the gain search
# against the whole grid, and what the calls refuse.
add_executable(recording_test library/recording_test.cpp)
target_link_libraries(recording_test PRIVATE dm_codec_internals dm_test_buffers GTest::gtest_main)
# An emulator takes minutes of CI over the sweep of every gain; there the
# same gains and bytes as natively are checked instead.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(dm_sweeps_gains 0)
else()
  set(dm_sweeps_gains 1)
endif()
target_compile_definitions(recording_test PRIVATE SENTENCE_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/sentence.wav"
  SWEEPS_GAINS=${dm_sweeps_gains})
gtest_discover_tests(recording_test DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES TIMEOUT 300)

# The codec library's C interface: whole-buffer and streaming calls, and what
# they refuse.
add_executable(codec_test library/codec_test.cpp)
target_link_libraries(codec_test PRIVATE dm_codec_internals dm_test_buffers GTest::gtest_main)
gtest_discover_tests(codec_test DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES TIMEOUT 120)
