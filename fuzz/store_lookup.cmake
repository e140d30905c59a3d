# The store's lookup reply and the versions in it come from a server.
orbisend_fuzz(store_lookup SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/store_lookup.cpp LINK orbisend_engine)
