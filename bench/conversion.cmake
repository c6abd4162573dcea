# Whole conversions: pages per second (wall and CPU), peak resident size per book.
# The benchmark drives the runs through the tests' recording host; without the tests it is made
# here.
if(NOT TARGET leafloom_test_conversion_support)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_BINARY_DIR}/test-support)
endif()
add_executable(conversion_bench ${CMAKE_CURRENT_LIST_DIR}/ConversionBench.cpp)
target_include_directories(conversion_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(conversion_bench PRIVATE leafloom::conversion leafloom::colour
  leafloom_test_conversion_support benchmark::benchmark)
target_compile_definitions(conversion_bench PRIVATE LEAFLOOM_SAMPLE_BOOK="${PROJECT_SOURCE_DIR}/samples/classics.txt")
leafloom_warnings(conversion_bench)
