# orbisend-cli whose items' digests hash nothing: scripts/bench --digest-cost measures what
# hashing costs against it. Built on demand by that bench only, never by default or shipped.
add_executable(orbisend-cli-unhashed EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/main/orbisend_cli.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HashingItemIdentity.cpp ${CMAKE_CURRENT_SOURCE_DIR}/UnhashedItemDigest.cpp)
target_link_libraries(orbisend-cli-unhashed PRIVATE orbisend_engine orbisend_warnings Qt6::Gui OpenSSL::Crypto)
target_compile_definitions(orbisend-cli-unhashed PRIVATE ORBISEND_VERSION="${PROJECT_VERSION}")
