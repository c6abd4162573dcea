# Colour reduction and frame import: megapixels per second on a page and on a photo-like raster.
add_executable(colour_bench ${CMAKE_CURRENT_LIST_DIR}/ColourBench.cpp)
target_link_libraries(colour_bench PRIVATE leafloom::gif leafloom::colour benchmark::benchmark)
leafloom_warnings(colour_bench)
