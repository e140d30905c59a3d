find_package(GTest REQUIRED)
# The receiving path on the in-memory link and a virtual clock: 5000-byte packets through
# classification, the write and the progress report, against a plain write loop of the same
# bytes in the same run.
add_executable(bench_transfer ${CMAKE_CURRENT_SOURCE_DIR}/transfer.cpp ${PROJECT_SOURCE_DIR}/tests/transfer/TransferFixture.cpp)
target_link_libraries(bench_transfer PRIVATE orbisend_engine orbisend_testing GTest::gtest orbisend_warnings)
