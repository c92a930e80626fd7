# Third-party libraries from Debian's -dev packages (installed by scripts/setup.sh).
set(TARVEX_THIRD_PARTY)
find_package(Eigen3 3.3 QUIET NO_MODULE)
if(Eigen3_FOUND)
  list(APPEND TARVEX_THIRD_PARTY Eigen3::Eigen)
endif()
# (variable suffix : pkg-config module), in link order
foreach(dep IN ITEMS FREETYPE:freetype2 CAIRO:cairo PUGIXML:pugixml PNG:libpng ZLIB:zlib DEFLATE:libdeflate
                     JPEG:libjpeg)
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
