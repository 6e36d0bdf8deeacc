# Installs the build into a scratch prefix, builds the consumer host against it
# with find_package and with pkg-config, runs both configurations, then builds
# the same host with the sources pulled in by add_subdirectory.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
    endif()
    set(last_output "${out}" PARENT_SCOPE)
endfunction()

set(flags "")
if(SANITIZE)
    set(flags "-fsanitize=${SANITIZE}")
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/package
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_FLAGS=${flags} -DCONSUMER_MODE=package)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/package)
foreach(config ui utility)
    run(${WORK_DIR}/package/consumer_${config})
    if(NOT last_output MATCHES "consumer ${config}: ok")
        message(FATAL_ERROR "unexpected output: ${last_output}")
    endif()
endforeach()

# pkg-config
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/torvane-utility.pc)
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
foreach(config ui utility)
    run(${PKG_CONFIG} --cflags --libs torvane-${config})
    separate_arguments(pc_flags UNIX_COMMAND "${last_output}")
    run(c++ -std=c++17 ${flags} ${SOURCE_DIR}/tests/install/consumer/main.cpp ${pc_flags}
        -o ${WORK_DIR}/pc_${config})
    run(${WORK_DIR}/pc_${config})
endforeach()

# add_subdirectory (utility configuration only: it builds the library again)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/subdirectory
    -DTORVANE_SOURCE=${SOURCE_DIR} -DCONSUMER_MODE=subdirectory)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/subdirectory --target consumer_utility -j 2)
run(${WORK_DIR}/subdirectory/consumer_utility)
