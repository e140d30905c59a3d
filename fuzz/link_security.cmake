orbisend_fuzz(link_security SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/link_security.cpp
  ${PROJECT_SOURCE_DIR}/tests/peer/TlsTestPeers.cpp LINK orbisend_platform OpenSSL::SSL OpenSSL::Crypto)
