# Whole conversions: pages per second, seconds, peak resident size.
add_executable(conversion_bench ${CMAKE_CURRENT_LIST_DIR}/ConversionBench.cpp)
target_link_libraries(conversion_bench PRIVATE leafloom::conversion benchmark::benchmark)
target_compile_definitions(conversion_bench PRIVATE
  LEAFLOOM_SAMPLE_BOOK="${PROJECT_SOURCE_DIR}/samples/classics.txt")
leafloom_warnings(conversion_bench)
