# The tests of the Windows build (included from tests/CMakeLists.txt when cross-building).
#
# Unit tests: every tests/<area>/<name>_test.cpp that needs nothing but the service's
# libraries, GoogleTest and the portable temporary directory, cross-built and run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR). Left out are tests/end_to_end/ (Linux programs, run below
# against lupre.exe), the tests that use POSIX calls themselves (pipes, descriptors, signals),
# the in-process server tests that talk HTTP through libcurl (no mingw build of it; the wire is
# covered by the end-to-end tests against lupre.exe) and those that may broadcast (they need
# the private network namespace, and under Wine a wineserver inside it).
# Wine prefixes, made at configure time so that tests running in parallel never race to make
# one: a template, copied by every end-to-end test program into a prefix of its own, and the
# unit tests' prefix (the emulator's, see cmake/mingw-w64-x86_64.cmake), a copy made here.
set(LUPRE_WINE_TEMPLATE ${LUPRE_WINDOWS_BUILD}/wine-template)
if(NOT EXISTS ${LUPRE_WINE_TEMPLATE}/system.reg)
  message(STATUS "Making the Wine prefix template ${LUPRE_WINE_TEMPLATE}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${LUPRE_WINE_TEMPLATE}
                          wine wineboot --init
                  RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  # The template's own wineserver ends now; the tests start one per copy.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${LUPRE_WINE_TEMPLATE} wineserver -w)
  file(REMOVE ${LUPRE_WINE_TEMPLATE}/wineserver)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "wineboot could not make ${LUPRE_WINE_TEMPLATE}")
  endif()
endif()
set(LUPRE_UNIT_PREFIX ${LUPRE_WINDOWS_BUILD}/wine)
if(NOT EXISTS ${LUPRE_UNIT_PREFIX}/system.reg)
  # cp -a keeps the drive letters as links; a copy that followed them would copy "/".
  execute_process(COMMAND cp -a ${LUPRE_WINE_TEMPLATE} ${LUPRE_UNIT_PREFIX} COMMAND_ERROR_IS_FATAL ANY)
  # Wine names its server's temporary folder there; the copy's server gets its own.
  file(REMOVE ${LUPRE_UNIT_PREFIX}/wineserver)
endif()

set(LUPRE_LINUX_ONLY_INCLUDE
  "#include [<\"](unistd|fcntl|signal|sys/|arpa/|netinet/|curl/|support/(client|process|network_namespace|running_server|running_service|certificate))")
add_library(lupre_test_support STATIC support/temp_dir.cpp support/service_routes.cpp
                                      support/answer_here.cpp support/in_memory_http2_client.cpp)
target_include_directories(lupre_test_support PUBLIC .)
target_link_libraries(lupre_test_support PUBLIC lupre_service GTest::gtest)

file(GLOB_RECURSE LUPRE_TESTS CONFIGURE_DEPENDS */*_test.cpp)
list(FILTER LUPRE_TESTS EXCLUDE REGEX "/tests/end_to_end/")
foreach(source IN LISTS LUPRE_TESTS)
  file(STRINGS ${source} linuxOnly REGEX "${LUPRE_LINUX_ONLY_INCLUDE}")
  if(linuxOnly)
    continue()
  endif()
  lupre_test_parts(${source})
  set(target ${test_target})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE lupre_test_support GTest::gtest_main)
  # Under Wine, /proc/self/fd lists the Linux process that runs Wine, whose descriptors come and
  # go with Wine's own work: not the program's handles.
  target_compile_definitions(${target} PRIVATE LUPRE_SANITIZED=0 LUPRE_OWN_DESCRIPTORS=0)
  # One test per program: each start of Wine costs about a second.
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES LABELS windows-unit TIMEOUT 300
    FIXTURES_REQUIRED unit_wineserver)
endforeach()
# The unit programs share one wineserver, started before the first and ended after the last,
# so that no two of them race to start or end it (windows/unit-wineserver says how).
add_test(NAME unit_wineserver_start
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/unit-wineserver start ${LUPRE_UNIT_PREFIX})
add_test(NAME unit_wineserver_stop
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/unit-wineserver stop ${LUPRE_UNIT_PREFIX})
set_tests_properties(unit_wineserver_start PROPERTIES FIXTURES_SETUP unit_wineserver
  LABELS windows-unit TIMEOUT 120)
set_tests_properties(unit_wineserver_stop PROPERTIES FIXTURES_CLEANUP unit_wineserver
  LABELS windows-unit TIMEOUT 60)

# End-to-end tests: the Linux test programs that start the service, from the Linux build in
# LUPRE_LINUX_TESTS (default: build/), run against lupre.exe under Wine. Each program makes a
# Wine prefix of its own from the template and starts its wineserver in its own network
# namespace (tests/support/wine_server.*). The template is made once, here at configure time.
set(LUPRE_LINUX_TESTS ${PROJECT_SOURCE_DIR}/build CACHE PATH "the Linux build whose test programs drive lupre.exe")
# What Wine cannot do, by test name; docs/testing.md lists them.
set(LUPRE_NOT_UNDER_WINE
  # Wine copies the Linux environment into the program's and cannot clear the original,
  # so /proc/PID/environ still shows the password.
  ServiceProcessTest.ThePlainPasswordLeavesTheEnvironmentOnceHashed
  # Wine's heap keeps the pages that a burst took (the resident size stays near the burst's
  # peak whatever the program frees), so these measure Wine, not the service.
  ServiceMemoryTest.*
  TlsServiceMemoryTest.*
  StalledManageStreamsTest.*)
list(JOIN LUPRE_NOT_UNDER_WINE ":" notUnderWine)
# The service tests read the DACL of the service's settings key with this probe.
add_executable(key_dacl windows/key_dacl.cpp)
target_link_libraries(key_dacl PRIVATE lupre_windows_system)
target_link_options(key_dacl PRIVATE -municode)
# The programs of LUPRE_END_TO_END_TESTS (tests/CMakeLists.txt), as the Linux build's
# service_tests target builds them; e2e_<name> runs tests/end_to_end/<name>.cpp.
foreach(source IN LISTS LUPRE_END_TO_END_TESTS)
  lupre_test_parts(${source})
  add_test(NAME e2e_${test_name}
           COMMAND ${LUPRE_LINUX_TESTS}/tests/${test_target} --gtest_filter=-${notUnderWine})
  set_tests_properties(e2e_${test_name} PROPERTIES LABELS windows-end-to-end TIMEOUT 600
    ENVIRONMENT "LUPRE_BINARY=$<TARGET_FILE:lupre>;LUPRE_BINARY_RUNNER=wine;LUPRE_WINE_TEMPLATE=${LUPRE_WINE_TEMPLATE};LUPRE_KEY_DACL=$<TARGET_FILE:key_dacl>")
endforeach()

# The management page in a headless Chromium against lupre.exe under Wine, inside the browser
# test's private network namespace, where its script starts the wineserver of a prefix of its
# own (tests/browser/run-in-private-network.sh).
add_test(NAME browser_manage_page_wine
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/browser/run-in-private-network.sh $<TARGET_FILE:lupre> ${PROJECT_SOURCE_DIR})
set_tests_properties(browser_manage_page_wine PROPERTIES LABELS "browser;windows-end-to-end"
  SKIP_RETURN_CODE 77 TIMEOUT 600 ENVIRONMENT "LUPRE_WINE_TEMPLATE=${LUPRE_WINE_TEMPLATE}")
# The installer and the zip that `make windows-package` (and `make test-windows`, before ctest)
# makes of this lupre.exe, installed and run under Wine by the Linux programs of
# tests/installer/, each test in a prefix and network namespace of its own. The upgrade goes to
# an installer of the next version, made here from the same lupre.exe.
execute_process(COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/debian/changelog -S Version
                OUTPUT_VARIABLE packageVersion OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" numbers "${packageVersion}")
math(EXPR nextBuild "${CMAKE_MATCH_3} + 1")
set(nextVersion "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${nextBuild}")
set(nextPackages ${LUPRE_WINDOWS_BUILD}/next-package)
add_test(NAME windows_next_package
         COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/build-package $<TARGET_FILE:lupre>
                 ${nextPackages} ${nextVersion})
set_tests_properties(windows_next_package PROPERTIES FIXTURES_SETUP next_package
  LABELS windows-package TIMEOUT 120)
add_test(NAME windows_installer COMMAND ${LUPRE_LINUX_TESTS}/tests/installer_msi_test)
set_tests_properties(windows_installer PROPERTIES LABELS windows-package TIMEOUT 900
  FIXTURES_REQUIRED next_package
  ENVIRONMENT "LUPRE_MSI=${LUPRE_WINDOWS_BUILD}/lupre-${packageVersion}-x64.msi;LUPRE_NEXT_MSI=${nextPackages}/lupre-${nextVersion}-x64.msi;LUPRE_KEY_DACL=$<TARGET_FILE:key_dacl>;LUPRE_WINE_TEMPLATE=${LUPRE_WINE_TEMPLATE}")
add_test(NAME windows_zip COMMAND ${LUPRE_LINUX_TESTS}/tests/installer_zip_test)
set_tests_properties(windows_zip PROPERTIES LABELS windows-package TIMEOUT 300
  ENVIRONMENT "LUPRE_ZIP=${LUPRE_WINDOWS_BUILD}/lupre-${packageVersion}-windows-x64.zip;LUPRE_WINE_TEMPLATE=${LUPRE_WINE_TEMPLATE}")
