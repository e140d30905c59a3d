orbisend_fuzz(movie_duration SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/movie_duration.cpp LINK orbisend_platform)
