orbisend_fuzz(vcard SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vcard.cpp LINK orbisend_platform)
