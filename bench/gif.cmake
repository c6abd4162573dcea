# Image-data compression: our encoders against giflib and cgif on the same pages, in pages per second.
find_library(LEAFLOOM_BENCH_GIFLIB gif REQUIRED)
find_path(LEAFLOOM_BENCH_GIFLIB_INCLUDE gif_lib.h REQUIRED)
pkg_check_modules(LEAFLOOM_BENCH_CGIF REQUIRED IMPORTED_TARGET cgif)
add_executable(gif_bench ${CMAKE_CURRENT_LIST_DIR}/CompressFrameBench.cpp)
target_include_directories(gif_bench SYSTEM PRIVATE ${LEAFLOOM_BENCH_GIFLIB_INCLUDE})
target_include_directories(gif_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(gif_bench PRIVATE leafloom::conversion leafloom::colour leafloom::gif
  ${LEAFLOOM_BENCH_GIFLIB} PkgConfig::LEAFLOOM_BENCH_CGIF benchmark::benchmark)
leafloom_warnings(gif_bench)
