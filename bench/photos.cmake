# Photo-library benchmarks: square thumbnails against vipsthumbnail on the same files, and the
# first screen of a 10,000-photo group with cached thumbnails.
add_executable(bench_photos ${CMAKE_CURRENT_SOURCE_DIR}/PhotosBenchmark.cpp)
target_link_libraries(bench_photos PRIVATE orbisend_platform orbisend_testing orbisend_foundation benchmark::benchmark orbisend_warnings)
