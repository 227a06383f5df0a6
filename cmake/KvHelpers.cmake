# Warnings are set per target, never globally.
function(kv_target_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
      -Wno-sign-conversion)
  endif()
endfunction()

# Puts a test program into <build>/tests, away from the servo library in <build>/bin; on
# Windows beside the library, where Windows looks for DLLs, with the C++ runtime linked in
# (Wine does not have the toolchain's DLLs on its path).
function(kv_place_test_program target)
  if(WIN32)
    set(folder ${PROJECT_BINARY_DIR}/bin)
    target_link_options(${target} PRIVATE -static)
  else()
    set(folder ${PROJECT_BINARY_DIR}/tests)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
endfunction()

# kv_add_test(NAME SOURCES src... [LIBS lib...] [ENVIRONMENT VAR=value] [ALONE])
# Builds one GoogleTest executable (see kv_place_test_program) and registers its cases with
# CTest, labelled with the piece under test; on Windows they are listed when the tests run.
# ALONE: no other test runs beside its cases.
function(kv_add_test name)
  # One variable only: gtest_discover_tests splits a list of them into property names.
  cmake_parse_arguments(ARG "ALONE" "ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kv_target_warnings(${name})
  kv_place_test_program(${name})
  get_target_property(folder ${name} RUNTIME_OUTPUT_DIRECTORY)
  if(WIN32)
    set(discovery PRE_TEST)
  else()
    set(discovery POST_BUILD)
  endif()
  # An empty value would drop out of the list and leave ENVIRONMENT holding "TIMEOUT". The
  # label is the piece under test, the folder of tests/ it is in (see tests/CMakeLists.txt).
  file(RELATIVE_PATH under_tests ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" piece "${under_tests}")
  set(properties TIMEOUT 120 LABELS ${piece})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_ALONE)
    list(APPEND properties RUN_SERIAL ON)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${folder}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 30 DISCOVERY_MODE ${discovery})
endfunction()

# A program that finds the servo library beside it in the build tree (<build>/bin) and in the
# library folder when installed. RUNPATH (not RPATH), so LD_LIBRARY_PATH still overrides: the
# program's own folder and ../<libdir>; without KV_INSTALL_RUN_PATH, its own folder in the
# build tree only (see kv_install_program). The build tree has the install run path as it is:
# rewriting it at install makes CMake pad the build one with an empty entry, which the loader
# takes for the working folder.
function(kv_install_run_path target)
  if(KV_INSTALL_RUN_PATH)
    set(run_path "$ORIGIN:$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  else()
    set(run_path "$ORIGIN")
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${run_path}")
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
endfunction()

# Installs a program of kv_install_run_path into the bin folder; without KV_INSTALL_RUN_PATH,
# with no run path left in the installed file.
function(kv_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT KV_INSTALL_RUN_PATH)
    install(CODE "file(RPATH_REMOVE FILE
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")")
  endif()
endfunction()
