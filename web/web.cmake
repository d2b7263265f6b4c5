# The browser build, configured with emcmake (scripts/web.sh drives it): the core without
# FluidSynth, libpng or threads, with the web backend, and the default data packed with it.
set(ZEBUN_WEB_GAME_DIR "" CACHE PATH "The working folder to pack (build/game of a native build)")
if(NOT IS_DIRECTORY "${ZEBUN_WEB_GAME_DIR}/image")
  message(FATAL_ERROR "ZEBUN_WEB_GAME_DIR must name a generated working folder (build/game)")
endif()

# The portable code (the files directly in each folder of src/) and the web-only folders.
file(GLOB ZEBUN_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/*.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/web/*.cpp ${CMAKE_SOURCE_DIR}/src/shell/web/*.cpp)
add_executable(zebun ${ZEBUN_WEB_SOURCES})
target_include_directories(zebun PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(zebun PROPERTIES SUFFIX ".js")

# Only the data folders: a working folder that was played in also holds scores and caches.
set(ZEBUN_WEB_PACK "")
foreach(folder image oto enemy)
  list(APPEND ZEBUN_WEB_PACK "SHELL:--preload-file ${ZEBUN_WEB_GAME_DIR}/${folder}@/game/${folder}")
endforeach()
file(GLOB_RECURSE ZEBUN_WEB_DATA CONFIGURE_DEPENDS ${ZEBUN_WEB_GAME_DIR}/image/*
     ${ZEBUN_WEB_GAME_DIR}/oto/* ${ZEBUN_WEB_GAME_DIR}/enemy/*)
set_property(TARGET zebun APPEND PROPERTY LINK_DEPENDS ${ZEBUN_WEB_DATA})

target_link_options(zebun PRIVATE
  -O2
  "SHELL:-s MODULARIZE=1" "SHELL:-s EXPORT_NAME=createZebun" "SHELL:-s ENVIRONMENT=web"
  "SHELL:-s ALLOW_MEMORY_GROWTH=1" "SHELL:-s INITIAL_MEMORY=33554432"
  "SHELL:-s FORCE_FILESYSTEM=1" -lidbfs.js --no-entry
  "SHELL:-s EXPORTED_FUNCTIONS=_malloc,_free"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=FS,UTF8ToString,stringToUTF8,lengthBytesUTF8"
  ${ZEBUN_WEB_PACK})
