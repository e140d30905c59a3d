orbisend_fuzz(download_cache SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/download_cache.cpp LINK orbisend_engine)
