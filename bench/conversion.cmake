# Whole conversions: pages per second (wall and CPU), peak resident size per book.
add_executable(conversion_bench ${CMAKE_CURRENT_LIST_DIR}/ConversionBench.cpp)
target_include_directories(conversion_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(conversion_bench PRIVATE leafloom::conversion leafloom::colour benchmark::benchmark)
leafloom_warnings(conversion_bench)
