# Third-party libraries from Debian's -dev packages (installed by scripts/setup.sh).
set(TARVEX_THIRD_PARTY)
find_package(Eigen3 3.3 QUIET NO_MODULE)
if(Eigen3_FOUND)
  list(APPEND TARVEX_THIRD_PARTY Eigen3::Eigen)
endif()
# cairo: the system's, or, when TARVEX_CAIRO_PREFIX names one, the static build of its image back
# end alone that scripts/cairo.sh makes from the same Debian source (the tree `make build` and
# `make release` use: the wheel then carries no X11 or font-config library). It draws with the
# system's pixman.
set(TARVEX_CAIRO_PREFIX "" CACHE PATH "A static cairo (lib/libcairo.a, include/cairo) from scripts/cairo.sh")
set(_pkg_deps FREETYPE:freetype2 CAIRO:cairo PUGIXML:pugixml PNG:libpng ZLIB:zlib DEFLATE:libdeflate JPEG:libjpeg)
if(TARVEX_CAIRO_PREFIX)
  if(NOT EXISTS ${TARVEX_CAIRO_PREFIX}/lib/libcairo.a)
    message(FATAL_ERROR "TARVEX_CAIRO_PREFIX: no lib/libcairo.a in ${TARVEX_CAIRO_PREFIX}")
  endif()
  find_package(Threads REQUIRED)
  pkg_check_modules(TVX_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  add_library(tvx_cairo_static STATIC IMPORTED)
  set_target_properties(tvx_cairo_static PROPERTIES
    IMPORTED_LOCATION ${TARVEX_CAIRO_PREFIX}/lib/libcairo.a
    INTERFACE_INCLUDE_DIRECTORIES ${TARVEX_CAIRO_PREFIX}/include/cairo
    INTERFACE_LINK_LIBRARIES "PkgConfig::TVX_PIXMAN;Threads::Threads;m")
  list(APPEND TARVEX_THIRD_PARTY tvx_cairo_static)
  list(REMOVE_ITEM _pkg_deps CAIRO:cairo)
endif()
# (variable suffix : pkg-config module), in link order
foreach(dep IN LISTS _pkg_deps)
  string(REPLACE ":" ";" dep "${dep}")
  list(GET dep 0 var)
  list(GET dep 1 module)
  pkg_check_modules(TVX_${var} QUIET IMPORTED_TARGET ${module})
  if(TVX_${var}_FOUND)
    list(APPEND TARVEX_THIRD_PARTY PkgConfig::TVX_${var})
  endif()
endforeach()
foreach(lib IN LISTS TARVEX_ENGINE_LIBS)
  target_link_libraries(${lib} PUBLIC ${TARVEX_THIRD_PARTY})
endforeach()

# Files embedded into the module at build time (the built-in font).
set(TARVEX_EMBED_DIR ${CMAKE_BINARY_DIR}/embedded)
file(MAKE_DIRECTORY ${TARVEX_EMBED_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)
