orbisend_fuzz(notices SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/notices.cpp LINK orbisend_engine)
