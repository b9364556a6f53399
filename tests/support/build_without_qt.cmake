# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWERROR=ON|OFF -P build_without_qt.cmake
# Configures the project with QUORVEL_WITHOUT_QT and Qt made unfindable (warnings fatal as in the
# build that runs it), then builds it.
file(REMOVE_RECURSE ${BUILD_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -DQUORVEL_WITHOUT_QT=ON
                        -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_BUILD_TYPE=Release
                        -DQUORVEL_WERROR=${WERROR}
                RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configure without Qt failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j2 RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "build without Qt failed")
endif()
