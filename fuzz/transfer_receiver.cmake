orbisend_fuzz(transfer_receiver SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/transfer_receiver.cpp LINK orbisend_engine)
