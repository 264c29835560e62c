# Warnings and sanitizers for the project's own targets.
set(VEX_WARNINGS -Wall -Wextra)

set(VEX_SAN_FLAGS "")
if(VEX_FUZZ)
  # Coverage and sanitizers in every library, so the fuzzers see into them.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VEX_SANITIZE)
  set(VEX_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VEX_TSAN)
  set(VEX_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(VEX_SAN_FLAGS)
  add_compile_options(${VEX_SAN_FLAGS})
  add_link_options(${VEX_SAN_FLAGS})
endif()

function(vex_target_warnings target)
  target_compile_options(${target} PRIVATE ${VEX_WARNINGS})
endfunction()
