# The product: kestrin_copier.exe, a static GUI program with the page files, the icon, the
# version resource and the manifest compiled in.
# src/program holds the start-up and the wiring of the layers; only the program links it.
file(GLOB kc_program_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/program/*.cpp)
list(SORT kc_program_sources)
add_executable(kestrin_copier WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp ${kc_program_sources}
               ${CMAKE_SOURCE_DIR}/src/host/program/allocation_failure.cpp)
target_include_directories(kestrin_copier PRIVATE ${CMAKE_SOURCE_DIR}/src
                           ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kestrin_copier PRIVATE kc_app kc_updater kc_updater_win32 kc_shellx
                      kc_browser_host kc_webview2 kc_host kc_config kc_sys_win32)
target_link_options(kestrin_copier PRIVATE -municode -static)
kc_warnings(kestrin_copier)
kc_link_app_resources(kestrin_copier)

# The built program must carry its resources and the compressed page.
add_test(NAME exe_resources
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/win/config/check_exe.py
                 --exe $<TARGET_FILE:kestrin_copier>
                 --objdump x86_64-w64-mingw32-objdump
                 --pages ${CMAKE_BINARY_DIR}/generated/config/pages
                 --icon ${CMAKE_SOURCE_DIR}/icons/icon.ico)
