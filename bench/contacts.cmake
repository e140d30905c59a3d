# Loading and parsing an address book of 10,000 people, against reading the same bytes.
add_executable(bench_contacts ${CMAKE_CURRENT_SOURCE_DIR}/contacts.cpp)
target_link_libraries(bench_contacts PRIVATE orbisend_platform benchmark::benchmark orbisend_warnings)
