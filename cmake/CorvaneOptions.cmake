# One interface target carries the language level, the warnings and the strict
# Qt defines for every target of the project.
add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(corvane_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)
if(CORVANE_WERROR)
  target_compile_options(corvane_options INTERFACE -Werror)
endif()
if(CORVANE_SANITIZE)
  target_compile_options(corvane_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
endif()

# LLVM's linker, where it is there, links the program and the hundred or so
# test programs in about a third of the processor time of the default one
# (their debug information is most of what is linked).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld CORVANE_HAS_LLD)
if(CORVANE_HAS_LLD)
  target_link_options(corvane_options INTERFACE -fuse-ld=lld)
endif()
