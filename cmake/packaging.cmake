# The product as a pilot downloads it: the 32-bit DLL, checked from its headers,
# stripped, and zipped with the pilot's tools, an example port list and the install text.
set(QEL_IS_PRODUCT_BUILD OFF)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QEL_IS_PRODUCT_BUILD ON)
endif()

if(NOT QEL_IS_PRODUCT_BUILD)
  if(NOT TARGET package)
    add_custom_target(package
      COMMAND ${CMAKE_COMMAND} -E echo
              "The archive holds the 32-bit DLL: cmake --preset win32-release && cmake --build --preset win32-release --target package"
      COMMAND ${CMAKE_COMMAND} -E false)
  endif()
  return()
endif()

# The release binaries carry no symbols: a third of their size, and nothing a pilot needs.
foreach(target Qelmarin qelsim qelserver)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endforeach()

set(QEL_CHECK_DLL ${PROJECT_SOURCE_DIR}/scripts/check-dll)
if(BUILD_TESTING)
  add_test(NAME check_dll COMMAND ${QEL_CHECK_DLL} $<TARGET_FILE:Qelmarin>)
  # The check itself must catch what it is there to catch.
  add_test(NAME check_dll_refuses
           COMMAND ${PROJECT_SOURCE_DIR}/tests/dll_check/refuses ${QEL_CHECK_DLL}
                   ${CMAKE_CXX_COMPILER} ${CMAKE_CURRENT_BINARY_DIR}/dll_check)
endif()

# The package: the DLL, the pilot's own dry-run host with its stand-in server
# and example flight, an example port list and the install text.
set(QEL_PACKAGE_NAME Qelmarin-${PROJECT_VERSION}-win32)
set(QEL_PACKAGE_ROOT ${CMAKE_BINARY_DIR}/package)
set(QEL_PACKAGE_DIR ${QEL_PACKAGE_ROOT}/${QEL_PACKAGE_NAME})
file(MAKE_DIRECTORY ${QEL_PACKAGE_ROOT})
set(QEL_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/${QEL_PACKAGE_NAME}.zip)
set(QEL_PACKAGE_FILES Qelmarin.dll qelsim.exe qelserver.exe Qel.ini INSTALL.txt examples/Qel.ini
    examples/flight.csv airports.tsv)
list(TRANSFORM QEL_PACKAGE_FILES PREPEND ${QEL_PACKAGE_NAME}/ OUTPUT_VARIABLE QEL_PACKAGE_ENTRIES)
set(crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
add_custom_command(
  OUTPUT ${QEL_PACKAGE_ZIP}
  COMMAND ${QEL_CHECK_DLL} $<TARGET_FILE:Qelmarin>
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QEL_PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QEL_PACKAGE_DIR}/examples
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Qelmarin> ${QEL_PACKAGE_DIR}/Qelmarin.dll
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qelsim> $<TARGET_FILE:qelserver> ${QEL_PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -DIN=${QEL_EXAMPLES_DIR}/Qel.ini -DOUT=${QEL_PACKAGE_DIR}/Qel.ini -P ${crlf}
  COMMAND ${CMAKE_COMMAND} -DIN=${QEL_EXAMPLES_DIR}/Qel.ini -DOUT=${QEL_PACKAGE_DIR}/examples/Qel.ini
          -P ${crlf}
  COMMAND ${CMAKE_COMMAND} -DIN=${QEL_EXAMPLES_DIR}/flight.csv
          -DOUT=${QEL_PACKAGE_DIR}/examples/flight.csv -P ${crlf}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt
          -DOUT=${QEL_PACKAGE_DIR}/INSTALL.txt -P ${crlf}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/data/airports.tsv
          -DOUT=${QEL_PACKAGE_DIR}/airports.tsv -P ${crlf}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QEL_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QEL_PACKAGE_ZIP} --format=zip ${QEL_PACKAGE_ENTRIES}
  WORKING_DIRECTORY ${QEL_PACKAGE_ROOT}
  DEPENDS Qelmarin qelsim qelserver ${QEL_CHECK_DLL} ${QEL_EXAMPLES_DIR}/Qel.ini
          ${QEL_EXAMPLES_DIR}/flight.csv ${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt ${crlf}
          ${PROJECT_SOURCE_DIR}/data/airports.tsv
  COMMENT "Checking Qelmarin.dll and packing ${QEL_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(package DEPENDS ${QEL_PACKAGE_ZIP})
