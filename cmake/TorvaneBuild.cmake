# Compiler settings shared by every target of the project (not by a parent
# project that pulls Torvane in with add_subdirectory).

find_package(Threads REQUIRED)

# Fuzzing: every target gets libFuzzer's coverage instrumentation; the fuzz
# targets add the fuzzer's own main.
if(TORVANE_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TORVANE_BUILD_FUZZ needs clang (for example CXX=clang++-14 CC=clang-14)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TORVANE_SANITIZE)
    add_compile_options(-fsanitize=${TORVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TORVANE_SANITIZE})
endif()

# Warnings, language level and symbol visibility of one of our targets.
function(torvane_target_defaults target)
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES
        CXX_EXTENSIONS OFF
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # The library's own calls to its exported functions are not meant to be
    # replaced from outside, so the compiler may inline them.
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
endfunction()
