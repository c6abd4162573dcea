# Reading whole books: leafloom-cli --info and the frame walker against giflib's DGifSlurp on the
# file of a converted book; on request, --info over one GIF of about 394 000 pages.
find_library(LEAFLOOM_BENCH_GIFLIB gif REQUIRED)
find_path(LEAFLOOM_BENCH_GIFLIB_INCLUDE gif_lib.h REQUIRED)
add_executable(read_bench ${CMAKE_CURRENT_LIST_DIR}/ReadBench.cpp)
target_include_directories(read_bench SYSTEM PRIVATE ${LEAFLOOM_BENCH_GIFLIB_INCLUDE})
target_include_directories(read_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(read_bench PRIVATE leafloom::gif ${LEAFLOOM_BENCH_GIFLIB}
  benchmark::benchmark)
# The books are converted and read by the leafloom-cli of the same tree, as the tests run it.
target_compile_definitions(read_bench PRIVATE LEAFLOOM_CLI_PATH="$<TARGET_FILE:leafloom-cli>")
add_dependencies(read_bench leafloom-cli)
leafloom_warnings(read_bench)
