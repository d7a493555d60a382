# Compiles app/screens/*.screen into the screen records and their catalogue (library lantern_screens).
# CONFIGURE_DEPENDS: a screen file added or removed re-runs the glob at build time.
file(GLOB LANTERN_SCREEN_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/screens/*.screen)
list(SORT LANTERN_SCREEN_FILES)

set(LANTERN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(LANTERN_CATALOGUE_FILES
    ${LANTERN_GENERATED_DIR}/screens/catalogue.h
    ${LANTERN_GENERATED_DIR}/screens/catalogue.cpp)

# screenc rewrites an output only when its content changes; Ninja's restat then skips what
# depends on an unchanged catalogue.h.
add_custom_command(
  OUTPUT ${LANTERN_CATALOGUE_FILES}
  COMMAND screenc ${LANTERN_GENERATED_DIR} ${LANTERN_SCREEN_FILES}
  DEPENDS screenc ${LANTERN_SCREEN_FILES}
  COMMENT "Compiling screen text files"
  VERBATIM)

add_library(lantern_screens STATIC ${LANTERN_CATALOGUE_FILES})
target_include_directories(lantern_screens PUBLIC ${LANTERN_GENERATED_DIR})
