# Helpers for declaring tests.
#
# quorvel_add_test(NAME target [ARGS ...])          plain test, no network at all
# quorvel_add_netns_test(NAME target [ARGS ...] [NO_KERNEL_ECHO])
#     runs inside a private network namespace that has only loopback and a private /etc/hosts.
#     Every test that can reach the echo probe (GUI tests included) must use this one.
# Each test is labelled with its room (the folder under tests/), so that `ctest -L` picks rooms.
set(QUORVEL_NETNS_RUN ${CMAKE_CURRENT_LIST_DIR}/netns_run)
# No test reaches the machine's system bus (logind): those that want one start their own.
set(QUORVEL_NO_SYSTEM_BUS "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quorvel-test-system-bus")

function(quorvel_label_room name)
  get_filename_component(room ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_property(TEST ${name} APPEND PROPERTY LABELS ${room})
endfunction()

function(quorvel_add_test name target)
  add_test(NAME ${name} COMMAND $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QUORVEL_NO_SYSTEM_BUS}")
  quorvel_label_room(${name})
endfunction()

function(quorvel_add_netns_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 opt "NO_KERNEL_ECHO" "" "")
  set(env "QT_QPA_PLATFORM=offscreen" "${QUORVEL_NO_SYSTEM_BUS}")
  if(opt_NO_KERNEL_ECHO)
    list(APPEND env "QUORVEL_NETNS_NO_KERNEL_ECHO=1")
  endif()
  add_test(NAME ${name} COMMAND ${QUORVEL_NETNS_RUN} $<TARGET_FILE:${target}> ${opt_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" SKIP_RETURN_CODE 77)
  quorvel_label_room(${name})
endfunction()

# quorvel_test_program(target lib...)   a Qt Test program built from target.cpp; listed in the
# global property QUORVEL_TEST_PROGRAMS_<room>.
function(quorvel_test_program target)
  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE ${ARGN} Qt6::Test)
  get_filename_component(room ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_property(GLOBAL APPEND PROPERTY QUORVEL_TEST_PROGRAMS_${room} ${target})
endfunction()

# quorvel_add_desktop_test(NAME target [ARGS ...])
#     a netns test on its own virtual X screen under a window manager (tests/support/x_session_run);
#     skipped where Xvfb or openbox is missing.
function(quorvel_add_desktop_test name target)
  add_test(NAME ${name} COMMAND ${QUORVEL_NETNS_RUN} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/x_session_run
           $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT
                       "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lsan_desktop.supp;${QUORVEL_NO_SYSTEM_BUS}")
  quorvel_label_room(${name})
endfunction()

# The rooms that need no Qt, configured and built alone with Qt hidden from CMake.
add_test(NAME rooms_without_qt COMMAND ${CMAKE_COMMAND}
         -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR}/without_qt
         -DWERROR=${QUORVEL_WERROR}
         -P ${CMAKE_CURRENT_LIST_DIR}/build_without_qt.cmake)
