# The import watcher: 1,000 photos dropped into the documents folder at once, counted and saved,
# beside `orbisend-cli library add` of the same files in the same run.
add_executable(bench_import ${CMAKE_CURRENT_SOURCE_DIR}/import.cpp)
target_link_libraries(bench_import PRIVATE orbisend_engine Qt6::Gui orbisend_warnings)
target_compile_definitions(bench_import PRIVATE ORBISEND_CLI="$<TARGET_FILE:orbisend-cli>")
add_dependencies(bench_import orbisend-cli)
