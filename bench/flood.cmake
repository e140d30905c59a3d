# A peer flooding an accepted transfer with data packets, never pausing: the receiver's peak RSS
# must stay under 100 MB (its link is not read while the engine's queue is full).
add_executable(bench_flood ${CMAKE_CURRENT_SOURCE_DIR}/flood.cpp)
target_link_libraries(bench_flood PRIVATE orbisend_platform Qt6::Core Qt6::Network orbisend_warnings)
