# `cmake --install` puts the two libraries, their headers, the back-end modules and a CMake
# package configuration in a prefix, so that a game's own build finds them with
# find_package(Drovane).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DROVANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/drovane)
set(DROVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Drovane)
set(DROVANE_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/drovane/Bin)

# Headers keep the paths they are included by: "Core/...", "world/...".
install(DIRECTORY ${CMAKE_SOURCE_DIR}/core/include/Core DESTINATION ${DROVANE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
foreach(folder ${DROVANE_ENGINE_FOLDERS})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} DESTINATION ${DROVANE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.h" PATTERN "*_local.h" EXCLUDE)
endforeach()

# The engine finds Core beside itself wherever the prefix is.
set_target_properties(Core DrovaneEngine PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS Core DrovaneEngine EXPORT DrovaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${DROVANE_INSTALL_INCLUDEDIR})
install(TARGETS ${DROVANE_BACKEND_MODULES} LIBRARY DESTINATION ${DROVANE_INSTALL_MODULEDIR})
# The host project (the game side of a headless game, hpPlay) is compiled into a game: its
# header and source go beside the engine's headers as "host/HostProject.*".
install(FILES ${CMAKE_SOURCE_DIR}/host/HostProject.h ${CMAKE_SOURCE_DIR}/host/HostProject.cpp
        DESTINATION ${DROVANE_INSTALL_INCLUDEDIR}/host)
install(EXPORT DrovaneTargets NAMESPACE Drovane:: DESTINATION ${DROVANE_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_SOURCE_DIR}/tools/cmake/DrovaneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/DrovaneConfig.cmake
  INSTALL_DESTINATION ${DROVANE_INSTALL_CMAKEDIR}
  PATH_VARS DROVANE_INSTALL_MODULEDIR DROVANE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/DrovaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/DrovaneConfig.cmake ${CMAKE_BINARY_DIR}/DrovaneConfigVersion.cmake
        DESTINATION ${DROVANE_INSTALL_CMAKEDIR})
