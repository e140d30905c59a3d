# 1 GiB in 5000-byte packets between two local-network peer sessions over loopback, under TLS and
# unencrypted, against a raw TCP copy of the same bytes in the same run. Prints the ratios; the
# target for the plain link against raw TCP is at least 0.5.
add_executable(bench_peer ${CMAKE_CURRENT_SOURCE_DIR}/peer.cpp)
target_link_libraries(bench_peer PRIVATE orbisend_platform orbisend_plain_links Qt6::Core Qt6::Network orbisend_warnings)
