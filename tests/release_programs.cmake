# Configures and builds the variant programs in release at RELEASE_DIR (run
# as a ctest fixture: cmake -P with SOURCE_DIR, RELEASE_DIR, CXX and, when
# set, LAUNCHER). Their 31 s runs take minutes in the sanitizer build and
# seconds in this one; optimising them across units would not pay here.
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${RELEASE_DIR}
    -DCMAKE_BUILD_TYPE=Release -DKORVA_TESTS=OFF -DKORVA_LTO=OFF -DCMAKE_CXX_COMPILER=${CXX})
if(LAUNCHER)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
execute_process(COMMAND ${configure} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring the release programs at ${RELEASE_DIR} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${RELEASE_DIR} --parallel 4
                        --target case_b case_c case_d
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building case_b, case_c and case_d in ${RELEASE_DIR} failed")
endif()
