# How a layer library or a program of the project is declared, built and
# installed. Our targets take korvex_flags privately (the layer archives its
# compile options, the rest link it): the warnings and any sanitizer flags
# stop at our own code and reach neither GoogleTest nor the users of the
# installed package.
#
# Public headers live in include/korvex/<layer>/ and are included as
# <korvex/<layer>/<name>.h>, in the tree and once installed alike. A layer's
# internal headers stay beside its sources and are included from the tree's
# root ("stringdict/KeyOrder.h") by the layers and the tests only.

# korvex_library(<layer> <source>...): the static library korvex_<layer>,
# korvex::<layer> for users inside and outside the tree, with its public
# headers include/korvex/<layer>/ installed.
function(korvex_library layer)
  set(target korvex_${layer})
  add_library(${target} STATIC ${ARGN})
  add_library(korvex::${layer} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${layer})
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE
      ${PROJECT_SOURCE_DIR})
  # An archive is not linked, so only the compile flags apply to it; taken
  # this way they leave no trace in the installed targets.
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:korvex_flags,INTERFACE_COMPILE_OPTIONS>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:korvex_flags,INTERFACE_COMPILE_DEFINITIONS>)
  install(TARGETS ${target} EXPORT korvexTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/include/korvex/${layer})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korvex/${layer} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvex)
  endif()
endfunction()

# korvex_program(<name> <source>...): a program of the project, installed in
# bin/. Its sources include their own headers from the tree's root
# ("host/ModuleExports.h"). A program folder under tools/ can use it, or add
# its own install(TARGETS <name> RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR});
# the install stage runs every program in bin/.
function(korvex_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE korvex_flags)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# korvex_internal_library(<target> <source>...): a static library of the
# tree's own that is neither installed nor exported (the guards, the host's
# parts). Its headers stay beside its sources; it and its users include them
# from the tree's root ("guard/UndoLog.h"), each user with the root among its
# own include folders. It sees the layers' public headers through the layers
# it links.
function(korvex_internal_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE korvex_flags)
endfunction()
