# What Project1.exe needs beside itself on Windows: the Qt DLLs, the platform and style
# plugins, and the mingw runtime DLLs that Qt's DLLs link against. They are copied into the
# build's bin/ folder, so that it runs as it is, and installed beside Project1.exe. (With
# MSVC, Qt's windeployqt does this.)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(qt_targets Qt6::Core Qt6::Gui Qt6::Widgets)
set(qt_plugins platforms=Qt6::QWindowsIntegrationPlugin styles=Qt6::QWindowsVistaStylePlugin)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(runtime_names libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
else()
  set(runtime_names libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
endif()

set(runtime_dlls)
foreach(name ${runtime_names})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the toolchain has no ${name}")
  endif()
  list(APPEND runtime_dlls ${path})
endforeach()

set(copies)
foreach(target ${qt_targets})
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}>
    ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
foreach(entry ${qt_plugins})
  string(REGEX REPLACE "=.*" "" folder "${entry}")
  string(REGEX REPLACE ".*=" "" target "${entry}")
  list(APPEND copies
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}>
      ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder})
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
endforeach()
list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${runtime_dlls}
  ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
install(FILES ${runtime_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR})

add_custom_target(windows_runtime ALL ${copies} COMMENT "Qt and runtime DLLs beside Project1.exe")
add_dependencies(Project1 windows_runtime)
