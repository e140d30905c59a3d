# 1 GiB in 5000-byte packets between two local-network peer sessions over loopback, against a
# raw TCP copy of the same bytes in the same run. Prints the ratio; the target is at least 0.5.
add_executable(bench_peer ${CMAKE_CURRENT_SOURCE_DIR}/peer.cpp)
target_link_libraries(bench_peer PRIVATE orbisend_platform Qt6::Core Qt6::Network orbisend_warnings)
