# The contacts selector over a vCard folder of 10,000 people in a real window: first screen,
# search keystrokes and peak memory, against a plain vCard parse of the same folder.
add_executable(bench_contacts_selector ${CMAKE_CURRENT_SOURCE_DIR}/ContactsSelectorBenchmark.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ScreenBenchmark.cpp)
target_link_libraries(bench_contacts_selector PRIVATE orbisend_screens orbisend_testing orbisend_warnings Qt6::Widgets)
