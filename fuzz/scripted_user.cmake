orbisend_fuzz(scripted_user SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scripted_user.cpp LINK orbisend_uikit)
