# The generated books as files, for scripts such as optimise-vs-gifsicle.sh.
add_executable(generate_book ${CMAKE_CURRENT_LIST_DIR}/GenerateBookMain.cpp)
target_include_directories(generate_book PRIVATE ${PROJECT_SOURCE_DIR})
leafloom_warnings(generate_book)
