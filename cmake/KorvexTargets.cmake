# How a layer library or a program of the project is declared, built and
# installed. Our targets take korvex_flags privately (the layer archives its
# compile options, the rest link it): the warnings and any sanitizer flags
# stop at our own code and reach neither GoogleTest nor the users of the
# installed package.

# The layers' headers are included as "<layer>/<name>.h" from a view of the
# tree that holds the layer folders only, so that linking a layer does not put
# tests/ or host/ on anyone's include path.
set(KORVEX_LAYER_VIEW ${PROJECT_BINARY_DIR}/layers)
foreach(layer platform fileio command stringdict)
  if(NOT EXISTS ${KORVEX_LAYER_VIEW}/${layer})
    file(MAKE_DIRECTORY ${KORVEX_LAYER_VIEW})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${KORVEX_LAYER_VIEW}/${layer} SYMBOLIC)
  endif()
endforeach()

# korvex_library(<layer> <source>...): the static library korvex_<layer>,
# korvex::<layer> for users inside and outside the tree.
function(korvex_library layer)
  set(target korvex_${layer})
  add_library(${target} STATIC ${ARGN})
  add_library(korvex::${layer} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${layer})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${KORVEX_LAYER_VIEW}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # An archive is not linked, so only the compile flags apply to it; taken
  # this way they leave no trace in the installed targets.
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:korvex_flags,INTERFACE_COMPILE_OPTIONS>)
  install(TARGETS ${target} EXPORT korvexTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# korvex_public_headers(<layer> <header>...): installs the headers under
# include/korvex/<layer>/. Users include <korvex/<layer>/<name>.h>, so the
# installed copies spell their includes of each other that way; the copies
# are made at build time from the headers in the tree.
function(korvex_public_headers layer)
  foreach(header ${ARGN})
    set(installed ${PROJECT_BINARY_DIR}/public/korvex/${layer}/${header})
    add_custom_command(OUTPUT ${installed}
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${header} -DOUT=${installed}
              -P ${PROJECT_SOURCE_DIR}/cmake/PublicHeader.cmake
      DEPENDS ${header} ${PROJECT_SOURCE_DIR}/cmake/PublicHeader.cmake
      COMMENT "Public header korvex/${layer}/${header}")
    get_filename_component(subdirectory ${header} DIRECTORY)
    install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvex/${layer}/${subdirectory})
    list(APPEND installed_headers ${installed})
  endforeach()
  add_custom_target(korvex_${layer}_public_headers ALL DEPENDS ${installed_headers})
endfunction()

# korvex_program(<name> <source>...): a program of the project, installed in
# bin/. Its sources include their own headers from the tree's root
# ("host/ModuleExports.h", "tools/<name>/<header>.h"). A program folder under
# tools/ can use it, or add its own install(TARGETS <name> RUNTIME DESTINATION
# ${CMAKE_INSTALL_BINDIR}); the install stage runs every program in bin/.
function(korvex_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE korvex_flags)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
