# The download manager against the local Graph-compatible server, beside curl writing the same
# file in the same run; resuming at half; the cache index at 10,000 entries.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_executable(bench_download ${CMAKE_CURRENT_SOURCE_DIR}/download.cpp)
  target_link_libraries(bench_download PRIVATE orbisend_engine orbisend_testing Qt6::Core Qt6::Network orbisend_warnings)
  target_compile_definitions(bench_download PRIVATE ORBISEND_PYTHON="${Python3_EXECUTABLE}"
    ORBISEND_GRAPH_SERVER="${PROJECT_SOURCE_DIR}/tests/support/graph_server.py")
endif()
