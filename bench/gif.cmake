# Image-data compression: our encoders against giflib on the same frames, in megapixels per second.
find_library(LEAFLOOM_BENCH_GIFLIB gif REQUIRED)
find_path(LEAFLOOM_BENCH_GIFLIB_INCLUDE gif_lib.h REQUIRED)
add_executable(gif_bench ${CMAKE_CURRENT_LIST_DIR}/CompressFrameBench.cpp)
target_include_directories(gif_bench SYSTEM PRIVATE ${LEAFLOOM_BENCH_GIFLIB_INCLUDE})
target_link_libraries(gif_bench PRIVATE leafloom::gif ${LEAFLOOM_BENCH_GIFLIB} benchmark::benchmark)
leafloom_warnings(gif_bench)
