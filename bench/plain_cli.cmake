# orbisend-cli on unencrypted links: scripts/bench measures the encrypted transfer beside it.
add_library(orbisend_plain_links STATIC ${CMAKE_CURRENT_SOURCE_DIR}/PlainLinkSecurity.cpp)
target_link_libraries(orbisend_plain_links PUBLIC orbisend_platform PRIVATE orbisend_warnings)
add_executable(orbisend-cli-plain ${CMAKE_CURRENT_SOURCE_DIR}/orbisend_cli_plain.cpp)
target_link_libraries(orbisend-cli-plain PRIVATE orbisend_engine orbisend_plain_links orbisend_warnings Qt6::Gui)
