# The social photo grid over an album of 2,000 photos from the local Graph-compatible server:
# the first page's tiles, the longest loop stall while scrolling (against plain rows) and peak
# memory.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_executable(bench_social_grid ${CMAKE_CURRENT_SOURCE_DIR}/SocialGridBenchmark.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ScreenBenchmark.cpp)
  target_link_libraries(bench_social_grid PRIVATE orbisend_screens orbisend_testing orbisend_warnings Qt6::Widgets)
  target_compile_definitions(bench_social_grid PRIVATE ORBISEND_PYTHON="${Python3_EXECUTABLE}"
    ORBISEND_GRAPH_SERVER="${PROJECT_SOURCE_DIR}/tests/support/graph_server.py")
endif()
