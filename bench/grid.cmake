# The asset grid over 10,000 photos with cached thumbnails: first screen, longest loop stall
# while scrolling (against plain rows) and peak memory.
add_executable(bench_grid ${CMAKE_CURRENT_SOURCE_DIR}/GridBenchmark.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ScreenBenchmark.cpp)
target_link_libraries(bench_grid PRIVATE orbisend_screens orbisend_testing orbisend_warnings Qt6::Widgets)
