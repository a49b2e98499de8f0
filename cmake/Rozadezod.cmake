# Build helpers shared by the library, the program, the tests and the benchmarks.

# Assertion texts name the file being compiled relative to this project's
# source directory and without its extension ("src/lang/String"). Each
# translation unit of TARGET gets that name as ROZADEZOD_SOURCE_FILE.
function(rozadezod_name_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(IS_ABSOLUTE "${source}")
      set(absolute "${source}")
    else()
      set(absolute "${source_dir}/${source}")
    endif()
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${absolute}")
    string(REGEX REPLACE "\\.[^./]*$" "" stem "${relative}")
    set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY
      COMPILE_DEFINITIONS "ROZADEZOD_SOURCE_FILE=\"${stem}\"")
  endforeach()
endfunction()

macro(rozadezod_apply_sanitizer)
  if(ROZADEZOD_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  elseif(ROZADEZOD_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT ROZADEZOD_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ROZADEZOD_SANITIZE must be empty, 'address' or 'thread'")
  endif()
  if(ROZADEZOD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "ROZADEZOD_FUZZ needs clang (CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endmacro()
