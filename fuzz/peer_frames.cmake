orbisend_fuzz(peer_frames SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/peer_frames.cpp LINK orbisend_platform)
