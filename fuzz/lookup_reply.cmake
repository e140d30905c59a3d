orbisend_fuzz(lookup_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lookup_reply.cpp LINK orbisend_engine)
