# The product: kestrin_copier.exe, a static GUI program with the page files, the icon, the
# version resource and the manifest compiled in.
add_executable(kestrin_copier WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp
               ${CMAKE_SOURCE_DIR}/src/host/program/allocation_failure.cpp)
target_include_directories(kestrin_copier PRIVATE ${CMAKE_SOURCE_DIR}/src
                           ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kestrin_copier PRIVATE kc_config kc_host)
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
